// The template engine from text to output: lexer, parser, the contextual escaper and
// execution, with the framework's function table. The input is a set of templates:
// the text up to the first line "%%% NAME" is the template "t", each such line starts
// another, which "t" may call. The set is executed as an HTML set (escaped) and as a
// text set (not), with a data map like a page's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rookery/config/config_store.hpp"
#include "rookery/template/error.hpp"
#include "rookery/template/escape/escape.hpp"
#include "rookery/template/set.hpp"
#include "rookery/template_funcs/function_table.hpp"
#include "rookery/value/value.hpp"

namespace {

using rookery::value::List;
using rookery::value::Map;
using rookery::value::Value;

const rookery::config::ConfigStore& store() {
    static rookery::config::ConfigStore s;
    static const bool filled = [] {
        s.replace({{"default", {{"appname", "corvane"}, {"port", "8080"}}}});
        return true;
    }();
    (void)filled;
    return s;
}

const rookery::tmpl::FuncMap& funcs() {
    static const rookery::tmpl::FuncMap table = rookery::template_funcs::function_table(store(), [] {
        return std::vector<rookery::template_funcs::RouteView>{
            {"/", "MainController", {}, {"GET", "POST"}},
            {"/getuser", "GetUserController", {{"GET", "Get"}, {"POST", "Post"}}, {"GET", "POST"}}};
    });
    return table;
}

const Value& data() {
    static const Value d = Map{
        {"Website", Value("example.com")},
        {"Email", Value("a@example.com")},
        {"RouterPattern", Value("/")},
        {"Html", Value::html("<b>bold</b>")},
        {"Script", Value("</script><script>alert(1)</script>")},
        {"Number", Value(42)},
        {"Float", Value(2.5)},
        {"Flag", Value(true)},
        {"List", Value(List{Value(1), Value("two"), Value(3.0), Value(List{})})},
        {"Map", Value(Map{{"a", Value(1)}, {"b", Value("x")}, {"c", Value(Map{})}})},
        {"Nil", Value::nil()},
    };
    return d;
}

std::vector<std::pair<std::string, std::string_view>> split(std::string_view input) {
    std::vector<std::pair<std::string, std::string_view>> out;
    constexpr std::string_view marker = "%%% ";
    std::string name = "t";
    std::size_t pos = 0;
    for (;;) {
        std::size_t next = input.find(marker, pos);
        while (next != std::string_view::npos && next != 0 && input[next - 1] != '\n')
            next = input.find(marker, next + 1);
        out.emplace_back(name, input.substr(pos, next == std::string_view::npos ? next : next - pos));
        if (next == std::string_view::npos) break;
        const std::size_t eol = input.find('\n', next);
        const std::size_t start = next + marker.size();
        name = std::string(input.substr(start, eol == std::string_view::npos ? eol : eol - start));
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
    }
    return out;
}

void run(std::string_view input, bool html) {
    rookery::tmpl::Set set(funcs());
    if (html) rookery::tmpl::escape::install(set);
    try {
        for (const auto& [name, text] : split(input)) set.parse(name, text);
    } catch (const rookery::tmpl::Error&) {
        return;  // a template that does not parse: a start-up failure with its text
    }
    std::string out;
    try {
        set.execute("t", data(), out);
    } catch (const rookery::tmpl::Error&) {
        // A failure while executing is logged and answered by the road.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    run(input, true);
    run(input, false);
    return 0;
}
