#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rookery/static/file_system.hpp"

namespace rookery::static_files {

// Content of a static file as it is sent: shared, never changed after it is stored.
struct CachedFile {
    std::shared_ptr<const std::string> content;
    std::string_view encoding;  // "gzip", "deflate" or empty; a static text
    std::int64_t mtime_ns = 0;  // the file's modification time when it was read
    std::uint64_t size = 0;     // the file's size when it was read
};

// The static file cache: file content, compressed or not, keyed by the encoding name,
// ":" and the file path (":static/a.css", "gzip:static/a.css"). Entries are never
// removed and the map has no bound; an entry is replaced when its file's modification
// time or size changes.
//
// Thread-safe: lookups share a reader-writer lock; filling an entry holds it
// exclusively while the file is read and compressed, so a file is read at most once
// per change while other requests wait.
class FileCache {
  public:
    // Puts into out the content of the file at file_path for encoding ("gzip",
    // "deflate", anything else: uncompressed), reading it through open_path (the same
    // file, resolved against the working directory) when the cache holds no entry for
    // it or the entry's modification time or size differ from current (the file as
    // just looked up). Returns empty text, or the failure's text in the platform's
    // words when the file cannot be opened, read or compressed; nothing is stored then.
    std::string fetch(std::string_view encoding, std::string_view file_path,
                      const std::string& open_path, const FileInfo& current, CachedFile& out);

    // The number of entries.
    std::size_t size() const;

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    using Map = std::unordered_map<std::string, CachedFile, KeyHash, std::equal_to<>>;

    mutable std::shared_mutex mutex_;
    Map entries_;
};

}  // namespace rookery::static_files
