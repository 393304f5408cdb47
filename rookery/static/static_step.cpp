#include "rookery/static/static_step.hpp"

#include <algorithm>
#include <optional>

#include "rookery/log/logger.hpp"
#include "rookery/platform/file_names.hpp"
#include "rookery/static/accept_encoding.hpp"
#include "rookery/static/clean_path.hpp"
#include "rookery/static/content_answer.hpp"
#include "rookery/static/file_system.hpp"
#include "rookery/static/special_names.hpp"
#include "rookery/static/standard_answers.hpp"

namespace rookery::static_files {

namespace {

// A file-system entry that a static request names.
struct Found {
    std::string_view file_path;  // as formed from the mapping: the cache key and the name
    FileInfo info;
};

// Where the platform finds file_path: relative paths start at the working directory.
void open_path(const StaticOptions& options, std::string_view file_path, std::string& out) {
    out.clear();
    if (!options.working_dir.empty() && !file_path.starts_with('/')) {
        out = options.working_dir;
        if (!out.ends_with('/')) out.push_back('/');
    }
    out += file_path;
}

// The step's paths live in buffers of the thread's own, so that a steady stream of
// hits allocates nothing for them. One request at a time per thread uses them.
struct PathBuffers {
    std::string cleaned;
    std::string file_path;
    std::string index_path;
    std::string opened;
};
thread_local PathBuffers buffers;

// Looks up the entry at file_path (one of the buffers, which the result views).
std::optional<Found> look_up(const StaticOptions& options, const std::string& file_path) {
    open_path(options, file_path, buffers.opened);
    if (auto info = stat_path(buffers.opened)) return Found{file_path, *info};
    return std::nullopt;
}

// Reports whether a mapping entry's URL prefix applies to the cleaned path: "/static"
// takes "/static" and "/static/a.css" but not "/staticx".
bool prefix_applies(std::string_view prefix, std::string_view cleaned) {
    if (prefix == "/" || cleaned == prefix) return true;
    return cleaned.size() > prefix.size() && cleaned.starts_with(prefix) &&
           cleaned[prefix.size()] == '/';
}

std::optional<Found> find_entry(const StaticOptions& options, const std::string& cleaned) {
    auto& file_path = buffers.file_path;
    if (cleaned == "/favicon.ico" || cleaned == "/robots.txt") {
        file_path.assign(cleaned, 1);
        if (auto found = look_up(options, file_path)) return found;
        for (const auto& [prefix, dir] : options.static_dirs) {
            join_file_path(dir, cleaned, file_path);
            if (auto found = look_up(options, file_path)) return found;
        }
        return std::nullopt;
    }
    // Any order would do; the longer of two nested prefixes is tried first.
    for (auto it = options.static_dirs.rbegin(); it != options.static_dirs.rend(); ++it) {
        const auto& [prefix, dir] = *it;
        if (!prefix_applies(prefix, cleaned)) continue;
        const auto rest = prefix == "/" ? std::string_view(cleaned)
                                        : std::string_view(cleaned).substr(prefix.size());
        join_file_path(dir, rest.empty() ? "/" : rest, file_path);
        if (auto found = look_up(options, file_path)) return found;
    }
    return std::nullopt;
}

bool iends_with(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    return std::equal(text.begin(), text.end(), suffix.begin(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a) == lower(b);
    });
}

std::string_view chosen_encoding(const StaticRequest& request, const StaticOptions& options,
                                 std::string_view file_path) {
    if (!options.enable_gzip) return {};
    const bool compressible =
        std::any_of(options.extensions_to_gzip.begin(), options.extensions_to_gzip.end(),
                    [&](const std::string& ext) { return iends_with(file_path, ext); });
    if (!compressible) return {};
    const auto& methods = options.compression_methods;
    if (std::find(methods.begin(), methods.end(), request.method) == methods.end()) return {};
    return choose_encoding(request.fields.get("Accept-Encoding"));
}

void answer_file(const StaticRequest& request, http::ResponseWriter& w, StaticFiles& files,
                 const Found& found) {
    const auto& options = files.options;
    const auto encoding = chosen_encoding(request, options, found.file_path);
    CachedFile cached;
    open_path(options, found.file_path, buffers.opened);
    const auto error =
        files.cache.fetch(encoding, found.file_path, buffers.opened, found.info, cached);
    if (!error.empty()) {
        if (options.dev_mode) {
            if (options.warn)
                options.warn("Can't compress the file:", found.file_path, error);
            else
                log::warning("Can't compress the file:", found.file_path, error);
        }
        answer_not_found(w);
        return;
    }
    auto& h = w.header();
    if (!cached.encoding.empty())
        h.set("Content-Encoding", cached.encoding);
    else
        h.set("Content-Length", std::to_string(cached.content->size()));
    const auto& mime = options.mime != nullptr ? *options.mime : platform_mime_registry();
    answer_content(request.method, request.fields, w,
                   Content{found.file_path, cached.mtime_ns, cached.content}, mime);
}

void answer_directory_entry(const StaticRequest& request, http::ResponseWriter& w,
                            StaticFiles& files, const Found& dir) {
    const auto& options = files.options;
    const bool slash = request.path.ends_with('/');
    if (slash) {
        join_file_path(dir.file_path, "/index.html", buffers.index_path);
        if (auto index = look_up(options, buffers.index_path); index && index->info.is_regular) {
            answer_file(request, w, files, *index);
            return;
        }
    }
    if (!options.directory_index) {
        request.answer_error("403");
        return;
    }
    if (!slash) {
        answer_redirect(w, request.method, std::string(request.path) + "/", request.raw_query);
        return;
    }
    open_path(options, dir.file_path, buffers.opened);
    if (!answer_directory(w, request.method, request.fields, request.path, buffers.opened,
                          dir.info.mtime_ns))
        request.answer_error("403");
}

}  // namespace

bool try_answer(const StaticRequest& request, http::ResponseWriter& w, StaticFiles& files) {
    if (request.method != "GET" && request.method != "HEAD") return false;
    clean_request_path(request.path, buffers.cleaned);
    // A name Windows reads specially could reach a device or another file than the one
    // it names; such a request is no static request. Linux refuses the same names, less
    // the device names, so that both builds serve alike what they both can hold.
    if (has_special_name(buffers.cleaned, platform::reserves_device_names
                                              ? DeviceNames::reserved
                                              : DeviceNames::ordinary))
        return false;
    const auto found = find_entry(files.options, buffers.cleaned);
    if (!found) return false;
    if (found->info.is_directory)
        answer_directory_entry(request, w, files, *found);
    else
        answer_file(request, w, files, *found);
    return true;
}

}  // namespace rookery::static_files
