// Path cleaning and the static mapping. The path functions must keep their promises
// (rooted, no ".." element, cleaning twice changes nothing); the static-file step,
// over a small tree made for this process, must answer only from the mapped
// directories and the two root files, never a file beside or above them. The input's
// first line is the decoded request path; each further line "Name: value" a field.
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/http/fields.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/http/serializer.hpp"
#include "rookery/static/clean_path.hpp"
#include "rookery/static/static_step.hpp"

namespace {

namespace fs = std::filesystem;
namespace sf = rookery::static_files;

// Both files that must never be served, one above the work tree and one beside the mapped
// directories, hold this text, so finding it anywhere in a serialized answer means the mapping
// leaked.
constexpr std::string_view outside_mark = "OUTSIDE-THE-MAPPING";

// Splits at every '/' and compares each element with "..": "/a/.." gives "", "a", ".." and so
// true, while "/a..b" is false. Looping while pos <= size also checks the empty element after a
// trailing slash, and pos = size + 1 ends the loop.
bool has_dot_dot_element(std::string_view p) {
    std::size_t pos = 0;
    while (pos <= p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string_view::npos) end = p.size();
        if (p.substr(pos, end - pos) == "..") return true;
        pos = end + 1;
    }
    return false;
}

// The request cleaner must give a rooted path with no backslash and no ".." element, and no
// trailing or doubled slash unless it is "/". Cleaning its own output must change nothing, and the
// overload that fills an existing string must replace "left over" completely.
void check_paths(std::string_view path) {
    const std::string cleaned = sf::clean_request_path(path);
    if (cleaned.empty() || cleaned.front() != '/') std::abort();
    if (cleaned.find('\\') != std::string::npos || has_dot_dot_element(cleaned)) std::abort();
    if (cleaned.size() > 1 && (cleaned.back() == '/' || cleaned.find("//") != std::string::npos))
        std::abort();
    if (sf::clean_request_path(cleaned) != cleaned) std::abort();
    std::string reused = "left over";
    sf::clean_request_path(path, reused);
    if (reused != cleaned) std::abort();

    // The slash cleaner is held to less: a non-empty, stable result for any input, but rooted and
    // free of ".." only when the input was rooted.
    const std::string slash = sf::clean_slash_path(path);
    if (slash.empty() || sf::clean_slash_path(slash) != slash) std::abort();
    if (!path.empty() && path.front() == '/' && (slash.front() != '/' || has_dot_dot_element(slash)))
        std::abort();

    // Joining the cleaned path onto "static" must stay inside it, as "static" itself or
    // "static/…".
    const std::string joined = sf::join_file_path("static", cleaned);
    if (joined != "static" && !joined.starts_with("static/")) std::abort();
    if (has_dot_dot_element(joined)) std::abort();
    (void)sf::contains_dot_dot(path);
}

struct Site {
    fs::path root;
    sf::StaticFiles files;
};

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Built on first use and never deleted. The atexit handler removes the tree, and the process id in
// the root name keeps the trees of parallel fuzzer processes apart.
Site& site() {
    static Site* s = [] {
        auto* made = new Site;
        made->root = fs::temp_directory_path() / ("rookery-fuzz-static-" + std::to_string(getpid()));
        const fs::path work = made->root / "work";
        fs::remove_all(made->root);  // left by an earlier process of the same id
        std::atexit([] { fs::remove_all(site().root); });
        write_file(made->root / "secret.txt", std::string(outside_mark) + " above");
        write_file(work / "app.conf", std::string(outside_mark) + " beside");
        write_file(work / "favicon.ico", "icon");
        write_file(work / "static" / "css" / "site.css", "body { color: red }");
        write_file(work / "static" / "js" / "a.js", std::string(4000, 'j'));
        write_file(work / "static" / "sub" / "index.html", "<p>index</p>");
        write_file(work / "static" / "robots.txt", "User-agent: *");
        write_file(work / "public" / "page.html", "<p>page</p>");
        fs::create_directories(work / "static" / "empty");
        // The symlink points at a file inside the mapped tree, so following links is tried without
        // leaving it.
        fs::create_symlink(work / "static" / "css" / "site.css", work / "static" / "link.css");
        sf::StaticOptions& o = made->files.options;
        // Each pair names a URL prefix and a relative directory; working_dir below makes them
        // resolve inside the work tree, next to app.conf and favicon.ico.
        o.static_dirs = {{"/static", "static"}, {"/pub", "public"}};
        o.enable_gzip = true;
        o.working_dir = work.string();
        o.warn = [](std::string_view, std::string_view, std::string_view) {};
        return made;
    }();
    return *s;
}

// try_answer returning false means the step declined the request. Otherwise the writer is
// serialized, and the joined buffers, head and body together, must not contain the mark.
void check_mapping(std::string_view path, const rookery::http::Fields& fields, bool head) {
    rookery::http::ResponseWriter w;
    const std::function<void(std::string_view)> answer_error = [&](std::string_view code) {
        // The step reports an error status as text; it becomes the numeric status of the answer.
        w.write_header(std::stoi(std::string(code)));
    };
    const sf::StaticRequest request{head ? "HEAD" : "GET", path, "", fields, answer_error};
    if (!sf::try_answer(request, w, site().files)) {
        if (w.started()) std::abort();  // "not mine" must leave the answer untouched
        return;
    }
    std::string head_text;
    std::vector<boost::asio::const_buffer> out;
    // The HEAD flag goes along so a HEAD answer is checked in the form it would be sent.
    rookery::http::detail::Committer::finish(w, rookery::http::RequestFacts{head, 11, true},
                                             head_text, out);
    std::string wire;
    for (const auto& b : out) wire.append(static_cast<const char*>(b.data()), b.size());
    if (wire.find(outside_mark) != std::string::npos) std::abort();
}

}  // namespace

// An odd input length picks HEAD, an even one GET: 7 bytes gives HEAD, 8 gives GET.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    const std::string_view path = input.substr(0, eol);
    check_paths(path);

    rookery::http::Fields fields;
    // Without a newline there are no fields. A line is split at its first ": " only, so "A: b: c"
    // adds field "A" with value "b: c", and lines without ": " are skipped.
    std::string_view rest = eol == std::string_view::npos ? "" : input.substr(eol + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos) fields.add(line.substr(0, colon), line.substr(colon + 2));
        rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
    check_mapping(path, fields, size % 2 == 1);
    return 0;
}
