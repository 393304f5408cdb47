// Form decoding as the road does it for a request body: the first input line is the
// Content-Type field, the rest the body, decoded as multipart when the type says so
// (with the boundary taken from its parameter) and as URL-encoded text in any case.
// The multipart memory bound is 64 MiB, or 16 bytes when the type line ends in
// blanks, so that spooling parts to temporary files is tried too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/context/form.hpp"

namespace {

using rookery::context::Form;

// A malformed multipart body adds nothing; spooled parts go with clear().
void check_and_clear(Form& form, bool ok) {
    if (!ok && (form.size() != 0 || !form.files().empty())) std::abort();
    std::vector<std::string> spooled;
    for (const auto& f : form.files()) {
        if (!f.temp_path.empty()) spooled.push_back(f.temp_path);
        if (f.temp_path.empty() && f.data.size() != f.size) std::abort();
    }
    form.clear();
    for (const std::string& p : spooled)
        if (std::filesystem::exists(p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    const std::string_view content_type = input.substr(0, eol);
    const std::string_view body = eol == std::string_view::npos ? "" : input.substr(eol + 1);
    const std::int64_t max_memory = content_type.ends_with(" ") ? 16 : 64 << 20;

    Form form;
    const std::string type = rookery::context::media_type(content_type);
    if (type.find("multipart/form-data") != std::string::npos ||
        content_type.find("multipart/form-data") != std::string_view::npos) {
        const std::string boundary = rookery::context::media_type_param(content_type, "boundary");
        check_and_clear(form, rookery::context::parse_multipart(body, boundary, max_memory, form));
    }
    // A piece with a broken escape is dropped alone: the others still count.
    rookery::context::parse_urlencoded(body, form);
    check_and_clear(form, true);
    return 0;
}
