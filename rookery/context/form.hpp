#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rookery::context {

// A file part of a multipart body. Parts up to the memory bound stay in data;
// larger ones are spooled to temp_path, which the form removes when it is cleared.
struct FormFile {
    std::string field;
    std::string filename;
    std::string content_type;
    std::string data;       // empty when spooled
    std::string temp_path;  // empty when held in memory
    std::size_t size = 0;
};

// The request's form: parameter names with their text values in order of
// appearance; several values may share a name. Names compare exactly, with case.
// clear() keeps capacity for the next request on a pooled context.
class Form {
public:
    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form();

    void add(std::string_view name, std::string_view value);
    // The first value under name, or null when the name has none.
    const std::string* first(std::string_view name) const;
    std::vector<std::string_view> values(std::string_view name) const;
    std::size_t size() const { return used_; }

    std::vector<FormFile>& files() { return files_; }
    const std::vector<FormFile>& files() const { return files_; }

    // Drops every value and removes spooled files.
    void clear();
    // clear(), and gives back the room of names and values past limit bytes, so that a
    // pooled form keeps only what ordinary requests need.
    void clear_and_trim(std::size_t limit);

private:
    std::vector<std::pair<std::string, std::string>> pairs_;  // slots past used_ keep capacity
    std::size_t used_ = 0;
    std::vector<FormFile> files_;
};

// Decodes a URL query or an application/x-www-form-urlencoded body into form:
// pieces cut at "&" and ";", "+" as a blank, "%XX" as a byte. A piece holding a
// malformed escape is dropped whole; the others count. Returns false when any
// piece was dropped.
bool parse_urlencoded(std::string_view text, Form& form);

// Decodes a multipart/form-data body (RFC 7578) with the given boundary into form:
// field parts give values, parts with a non-empty file name become files (in memory
// up to max_memory bytes in all, spooled to temporary files beyond). On a malformed
// body nothing is added and false is returned.
bool parse_multipart(std::string_view body, std::string_view boundary, std::int64_t max_memory,
                     Form& form);

// The value of the parameter param (e.g. "boundary") of a media type text, or empty.
std::string media_type_param(std::string_view content_type, std::string_view param);

// The media type of a Content-Type text, lower-cased, without parameters.
std::string media_type(std::string_view content_type);

}  // namespace rookery::context
