#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <boost/asio/buffer.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rookery/http/response_writer.hpp"
#include "rookery/http/serializer.hpp"

namespace rookery::static_files::testing {

// An answer as the client receives it: the serialised bytes read back.
struct Answer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;  // de-chunked

    // The first value of the field, or "<none>" when it is absent.
    std::string field(std::string_view name) const {
        for (const auto& [n, v] : fields)
            if (n == name) return v;
        return "<none>";
    }
    bool has(std::string_view name) const { return field(name) != "<none>"; }
};

// Serialises the writer's answer as the session would, then reads it back.
inline Answer finish(http::ResponseWriter& w, bool is_head = false) {
    std::string head;
    std::vector<boost::asio::const_buffer> out;
    http::detail::Committer::finish(w, http::RequestFacts{is_head, 11, true}, head, out);
    std::string wire;
    for (const auto& b : out) wire.append(static_cast<const char*>(b.data()), b.size());
    Answer a;
    const auto end_of_head = wire.find("\r\n\r\n");
    std::string_view lines = std::string_view(wire).substr(0, end_of_head + 2);
    a.status = std::stoi(std::string(lines.substr(9, 3)));
    lines.remove_prefix(lines.find("\r\n") + 2);
    while (!lines.empty()) {
        const auto eol = lines.find("\r\n");
        const auto line = lines.substr(0, eol);
        const auto colon = line.find(':');
        a.fields.emplace_back(std::string(line.substr(0, colon)),
                              std::string(line.substr(colon + 2)));
        lines.remove_prefix(eol + 2);
    }
    std::string_view body = std::string_view(wire).substr(end_of_head + 4);
    if (a.field("Transfer-Encoding") == "chunked") {
        while (true) {
            const auto eol = body.find("\r\n");
            const auto size = std::stoul(std::string(body.substr(0, eol)), nullptr, 16);
            body.remove_prefix(eol + 2);
            if (size == 0) break;
            a.body.append(body.substr(0, size));
            body.remove_prefix(size + 2);
        }
    } else {
        a.body = std::string(body);
    }
    return a;
}

// A fresh directory under /tmp, removed with everything in it at the end.
class TempTree {
  public:
    TempTree() {
        std::string pattern = "/tmp/rookery-static-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempTree() {
        std::error_code ignored;  // a directory left behind in /tmp harms nothing
        std::filesystem::remove_all(path_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Writes a file below the tree, making its parent directories, and sets its
    // modification time to mtime (seconds since the epoch) unless that is negative.
    void write(const std::string& name, const std::string& content, long mtime = 1700000000) const {
        const std::filesystem::path file = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        if (mtime >= 0) set_mtime(name, mtime);
    }
    void mkdir(const std::string& name) const {
        std::filesystem::create_directories(std::filesystem::path(path_) / name);
    }
    void set_mtime(const std::string& name, long seconds, long nanoseconds = 0) const {
        const std::string file = path_ + "/" + name;
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }

  private:
    std::string path_;
};

}  // namespace rookery::static_files::testing
