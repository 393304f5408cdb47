#include "rookery/static/file_cache.hpp"

#include <mutex>
#include <stdexcept>

#include "rookery/static/compress.hpp"

namespace rookery::static_files {

namespace {

std::string_view encoder_name(std::string_view encoding) {
    if (encoding == "gzip") return "gzip";
    if (encoding == "deflate") return "deflate";
    return {};
}

bool is_current(const CachedFile& entry, const FileInfo& info) {
    return entry.mtime_ns == info.mtime_ns && entry.size == info.size;
}

}  // namespace

std::string FileCache::fetch(std::string_view encoding, std::string_view file_path,
                             const std::string& open_path, const FileInfo& current,
                             CachedFile& out) {
    encoding = encoder_name(encoding);
    // Built in a buffer of the thread's own: a steady stream of hits allocates nothing.
    thread_local std::string key;
    key.assign(encoding);
    key.push_back(':');
    key.append(file_path);
    {
        std::shared_lock lock(mutex_);
        if (auto it = entries_.find(std::string_view(key));
            it != entries_.end() && is_current(it->second, current)) {
            out = it->second;
            return {};
        }
    }
    std::unique_lock lock(mutex_);
    // Another request may have read the file while this one waited for the lock.
    if (auto it = entries_.find(std::string_view(key));
        it != entries_.end() && is_current(it->second, current)) {
        out = it->second;
        return {};
    }
    std::string raw;
    FileInfo read_info;
    if (auto error = read_file(open_path, raw, read_info)) return *error;
    CachedFile entry;
    try {
        entry.content = std::make_shared<const std::string>(
            encoding.empty() ? std::move(raw) : compress(raw, encoding));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    entry.encoding = encoding;
    // What was opened and read: a file changed since the lookup is read again next time.
    entry.mtime_ns = read_info.mtime_ns;
    entry.size = read_info.size;
    out = entry;
    entries_.insert_or_assign(key, std::move(entry));
    return {};
}

std::size_t FileCache::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

}  // namespace rookery::static_files
