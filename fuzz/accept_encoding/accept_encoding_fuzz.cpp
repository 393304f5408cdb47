// The Accept-Encoding reader of the static files: any field value chooses one of the
// three codings the step knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rookery/static/accept_encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const std::string_view chosen = rookery::static_files::choose_encoding(value);
    if (chosen != "gzip" && chosen != "deflate" && !chosen.empty()) std::abort();
    return 0;
}
