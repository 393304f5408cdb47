/*
 * Decodes URL-encoded and multipart/form-data texts into a Form, which keeps name/value pairs in
 * reusable slots beside a list of file parts. parse_urlencoded cuts pieces and unescapes each one.
 * parse_multipart walks the body with next_line, reads part headers through parse_params, and
 * gathers values and files in local lists that reach the form only when the whole body parses.
 * Files beyond the memory budget are written out by spool; they are removed by the parse's guard
 * on failure, or later by Form::clear.
 */
#include "rookery/context/form.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace rookery::context {
namespace {

// The -1 for a non-hex character is what makes unescape reject an escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query unescaping: "+" is a blank, "%XX" a byte; a "%" without two hex digits
// makes the whole text invalid.
bool unescape(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A "%" needs two characters after it: in "a%4", i is 1 and the size is 3, so i + 2
            // reaches the end and the whole text is invalid.
            if (i + 2 >= in.size()) return false;
            int hi = hex_value(in[i + 1]);
            int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // For example, "%2F" gives 2 * 16 + 15 = 47.
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Skips both hex digits; the loop's ++i then moves past the escape.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only blanks and tabs are trimmed, not other white space.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Parameters of a header value such as `form-data; name="a"; filename="b.txt"`.
// Returns the lower-cased value before the first ";" and fills params.
std::string parse_params(std::string_view value,
                         std::vector<std::pair<std::string, std::string>>& params) {
    std::size_t semi = value.find(';');
    std::string type = lower(trim(value.substr(0, semi)));
    std::string_view rest = semi == std::string_view::npos ? std::string_view{} : value.substr(semi + 1);
    while (!rest.empty()) {
        rest = trim(rest);
        std::size_t eq = rest.find('=');
        // A parameter without "=" ends the scan, and the parameters already read are kept.
        if (eq == std::string_view::npos) break;
        std::string key = lower(trim(rest.substr(0, eq)));
        rest = trim(rest.substr(eq + 1));
        std::string val;
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                // A backslash takes the next character literally and is itself dropped, so
                // `"a\"b"` gives a"b; with no closing quote the value runs to the end.
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                val.push_back(rest[i]);
            }
            rest = i < rest.size() ? rest.substr(i + 1) : std::string_view{};
        } else {
            std::size_t end = rest.find(';');
            val = std::string(trim(rest.substr(0, end)));
            // rest keeps the ";" here, and the skip below consumes it.
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        }
        // After a quoted value, anything up to the next ";" is ignored, so `"b" x; c=1` still
        // reads c.
        std::size_t next = rest.find(';');
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        params.emplace_back(std::move(key), std::move(val));
    }
    return type;
}

const std::string* find_param(const std::vector<std::pair<std::string, std::string>>& params,
                              std::string_view key) {
    // On duplicate keys the first one wins.
    for (const auto& [k, v] : params)
        if (k == key) return &v;
    return nullptr;
}

// Writes data to a fresh file in the temporary directory; returns its path or empty.
std::string spool(std::string_view data) {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    // Each thread seeds its own generator once, so threads share no generator state.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // Up to eight random names are tried, and a name that already exists is skipped; giving up
    // yields the empty path.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto path = dir / ("rookery-multipart-" + std::to_string(rng()));
        if (std::filesystem::exists(path, ec)) continue;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return {};
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) {
            // A partly written file is removed so that nothing is left behind.
            std::filesystem::remove(path, ec);
            return {};
        }
        return path.string();
    }
    return {};
}

// Reads one line ending in LF (a CR before it dropped) starting at pos.
bool next_line(std::string_view body, std::size_t& pos, std::string_view& line) {
    std::size_t lf = body.find('\n', pos);
    // A final line without LF is not returned, and callers treat that as a malformed body.
    if (lf == std::string_view::npos) return false;
    line = body.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;
    return true;
}

}  // namespace

// Going through clear() removes spooled files when a form is destroyed.
Form::~Form() { clear(); }

void Form::add(std::string_view name, std::string_view value) {
    // The vector grows only when every slot is in use; assign reuses the capacity of an older
    // slot.
    if (used_ == pairs_.size()) pairs_.emplace_back();
    pairs_[used_].first.assign(name);
    pairs_[used_].second.assign(value);
    ++used_;
}

const std::string* Form::first(std::string_view name) const {
    for (std::size_t i = 0; i < used_; ++i)
        if (pairs_[i].first == name) return &pairs_[i].second;
    return nullptr;
}

std::vector<std::string_view> Form::values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < used_; ++i)
        if (pairs_[i].first == name) out.push_back(pairs_[i].second);
    return out;
}

void Form::clear() {
    // Resetting the count keeps the strings' buffers for reuse.
    used_ = 0;
    for (const auto& file : files_) {
        if (file.temp_path.empty()) continue;
        std::error_code ec;
        // A file already gone is what we wanted; nothing else can be done here.
        std::filesystem::remove(file.temp_path, ec);
    }
    files_.clear();
}

void Form::clear_and_trim(std::size_t limit) {
    clear();
    for (auto& [name, value] : pairs_) {
        // With limit 65536, a slot that held a 100 KB value gets an empty string, while a slot
        // with 200 bytes of capacity keeps its buffer.
        if (name.capacity() > limit) std::string().swap(name);
        if (value.capacity() > limit) std::string().swap(value);
    }
}

bool parse_urlencoded(std::string_view text, Form& form) {
    bool all_good = true;
    std::string name, value;
    while (!text.empty()) {
        std::size_t cut = text.find_first_of("&;");
        std::string_view piece = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
        // Empty pieces such as the one in "a=1&&b=2" are skipped without making the result false.
        if (piece.empty()) continue;
        std::size_t eq = piece.find('=');
        std::string_view raw_name = piece.substr(0, eq);
        // A piece without "=" gets an empty value: "a=1&b=%zz&c" adds a="1" and c="", drops b, and
        // returns false.
        std::string_view raw_value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        if (!unescape(raw_name, name) || !unescape(raw_value, value)) {
            all_good = false;
            continue;
        }
        form.add(name, value);
    }
    return all_good;
}

std::string media_type(std::string_view content_type) {
    std::vector<std::pair<std::string, std::string>> params;
    return parse_params(content_type, params);
}

std::string media_type_param(std::string_view content_type, std::string_view param) {
    std::vector<std::pair<std::string, std::string>> params;
    parse_params(content_type, params);
    const std::string* found = find_param(params, param);
    return found ? *found : std::string{};
}

bool parse_multipart(std::string_view body, std::string_view boundary, std::int64_t max_memory,
                     Form& form) {
    // An empty boundary, or one longer than 70 characters, is rejected.
    if (boundary.empty() || boundary.size() > 70) return false;
    const std::string dash_boundary = "--" + std::string(boundary);
    // Because the delimiter includes the line feed before it, boundary text in the middle of a
    // content line does not end a part.
    const std::string delimiter = "\n" + dash_boundary;

    // Preamble: skip lines up to the first boundary line.
    std::size_t pos = 0;
    std::string_view line;
    for (;;) {
        if (!next_line(body, pos, line)) return false;
        if (trim(line) == dash_boundary) break;
        // "--boundary--" as the first boundary line is an empty form: true, with nothing added.
        if (line.starts_with(dash_boundary) && trim(line.substr(dash_boundary.size())) == "--")
            return true;  // an empty form
    }

    struct Pending {
        std::string name, value;
    };
    // Values wait here until the closing delimiter, so a failure anywhere adds nothing to the
    // form.
    std::vector<Pending> values;
    // Spooled files of a body that turns out malformed must not outlive the parse.
    struct Files {
        std::vector<FormFile> list;
        bool kept = false;
        ~Files() {
            if (kept) return;
            for (auto& f : list) {
                std::error_code ec;
                if (!f.temp_path.empty()) std::filesystem::remove(f.temp_path, ec);
            }
        }
    } files;
    // With max_memory at 32 MiB, text values may total 42 MiB before the parse fails. File parts
    // stay in memory until their sizes would exceed 32 MiB and are spooled after that; spooled
    // parts do not use up file_room. A negative max_memory spools every file.
    std::int64_t value_room = max_memory + (std::int64_t{10} << 20);
    std::int64_t file_room = max_memory;

    for (;;) {
        // Part header section, up to an empty line.
        std::vector<std::pair<std::string, std::string>> disposition;
        std::string disposition_type, part_type;
        bool have_disposition = false;
        for (;;) {
            if (!next_line(body, pos, line)) return false;
            if (line.empty()) break;
            std::size_t colon = line.find(':');
            // A header line without a colon, or with an empty name, makes the body malformed.
            if (colon == std::string_view::npos || colon == 0) return false;
            std::string key = lower(trim(line.substr(0, colon)));
            std::string_view val = trim(line.substr(colon + 1));
            // Only the first Content-Disposition counts, while a later Content-Type replaces an
            // earlier one.
            if (key == "content-disposition" && !have_disposition) {
                disposition_type = parse_params(val, disposition);
                have_disposition = true;
            } else if (key == "content-type") {
                part_type = std::string(val);
            }
        }
        // Content runs up to the next delimiter; the line break before it is not content.
        std::size_t end = body.find(delimiter, pos);
        if (end == std::string_view::npos) return false;
        std::size_t content_end = end;
        // Dropping the CR makes CRLF and bare LF bodies give the same content.
        if (content_end > pos && body[content_end - 1] == '\r') --content_end;
        std::string_view content = body.substr(pos, content_end - pos);
        pos = end + delimiter.size();

        // A part that is not form-data, or has no name, is read past but adds nothing.
        const std::string* name = disposition_type == "form-data" ? find_param(disposition, "name") : nullptr;
        const std::string* filename = find_param(disposition, "filename");
        if (name != nullptr && !name->empty()) {
            // A part with filename="" counts as a text value, not a file.
            if (filename == nullptr || filename->empty()) {
                value_room -= static_cast<std::int64_t>(content.size());
                // One oversized value fails the whole parse.
                if (value_room < 0) return false;  // "message too large"
                values.push_back({*name, std::string(content)});
            } else {
                FormFile file;
                file.field = *name;
                // Only the last element of a client-sent path names the file.
                std::string_view base = *filename;
                // "C:\dir\a.txt" becomes "a.txt".
                if (auto slash = base.find_last_of("/\\"); slash != std::string_view::npos)
                    base = base.substr(slash + 1);
                file.filename = std::string(base);
                file.content_type = part_type;
                file.size = content.size();
                // A part that exactly fills the remaining room still stays in memory.
                if (static_cast<std::int64_t>(content.size()) <= file_room) {
                    file_room -= static_cast<std::int64_t>(content.size());
                    file.data = std::string(content);
                } else {
                    file.temp_path = spool(content);
                    // If spooling fails, the whole parse fails, and the guard removes files
                    // already spooled.
                    if (file.temp_path.empty()) return false;
                }
                files.list.push_back(std::move(file));
            }
        }
        // After a delimiter: "--" closes the body; otherwise the rest of the line is padding.
        if (body.substr(pos).starts_with("--")) break;
        // Otherwise the rest of the boundary line must be blank before the next part's headers.
        if (!next_line(body, pos, line) || !trim(line).empty()) return false;
    }
    for (auto& v : values) form.add(v.name, v.value);
    for (auto& f : files.list) form.files().push_back(std::move(f));
    // Setting kept tells the guard to leave the moved files, which the form now owns.
    files.kept = true;
    return true;
}

}  // namespace rookery::context
