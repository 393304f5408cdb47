#include "rookery/static/clean_path.hpp"

namespace rookery::static_files {

namespace {

// Reports whether a rooted request path is already clean: no "\\", no empty, "." or
// ".." element, no trailing "/". Nearly every request path is, and then cleaning is a copy.
bool is_clean_rooted(std::string_view path, bool backslash_separates) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\' && backslash_separates) return false;
        if (c != '/') continue;
        // An element starts after this "/": it must not be empty, "." or "..".
        std::string_view next = path.substr(i + 1);
        if (next.empty() || next.front() == '/') return false;
        if (next.front() == '.') {
            std::size_t len = next.find('/');
            std::string_view element = next.substr(0, len);
            if (element == "." || element == "..") return false;
        }
    }
    return true;
}

// One cleaning routine for both separator rules, so that the two cannot drift apart.
void clean(std::string_view path, bool backslash_separates, bool force_root, std::string& out) {
    if (force_root && is_clean_rooted(path, backslash_separates)) {
        out.assign(path);
        return;
    }
    auto is_sep = [backslash_separates](char c) {
        return c == '/' || (backslash_separates && c == '\\');
    };
    const bool rooted = force_root || (!path.empty() && is_sep(path.front()));
    out.clear();
    out.reserve(path.size() + 1);
    if (rooted) out.push_back('/');
    // Elements of out before this point are leading ".." of a relative path, which a
    // later ".." must not remove.
    std::size_t floor = out.size();
    std::size_t i = 0;
    while (i < path.size()) {
        if (is_sep(path[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < path.size() && !is_sep(path[end])) ++end;
        const auto element = path.substr(i, end - i);
        i = end;
        if (element == ".") continue;
        if (element == "..") {
            if (out.size() > floor) {
                const auto slash = out.rfind('/');
                out.resize(slash == std::string::npos || slash < floor ? floor : slash);
            } else if (!rooted) {
                if (!out.empty()) out.push_back('/');
                out += "..";
                floor = out.size();
            }
            continue;
        }
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += element;
    }
    if (out.empty()) out.push_back('.');  // (an assignment here makes g++ -O3 warn falsely)
}

}  // namespace

std::string clean_request_path(std::string_view path) {
    std::string out;
    clean(path, true, true, out);
    return out;
}

void clean_request_path(std::string_view path, std::string& out) { clean(path, true, true, out); }

std::string clean_slash_path(std::string_view path) {
    std::string out;
    clean(path, false, false, out);
    return out;
}

bool contains_dot_dot(std::string_view path) {
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t end = i;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        if (path.substr(i, end - i) == "..") return true;
        i = end + 1;
    }
    return false;
}

void join_file_path(std::string_view dir, std::string_view rest, std::string& out) {
    // Kept per thread: the static-file step joins a path on every request.
    thread_local std::string joined;
    // An empty directory would join to a rooted path and serve the file system root.
    joined.assign(dir.empty() ? std::string_view(".") : dir);
    joined.push_back('/');
    joined += rest;
    clean(joined, false, false, out);
}

std::string join_file_path(std::string_view dir, std::string_view rest) {
    std::string out;
    join_file_path(dir, rest, out);
    return out;
}

}  // namespace rookery::static_files
