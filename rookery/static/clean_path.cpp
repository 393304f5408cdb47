#include "rookery/static/clean_path.hpp"

namespace rookery::static_files {

namespace {

// One cleaning routine for both separator rules, so that the two cannot drift apart.
std::string clean(std::string_view path, bool backslash_separates, bool force_root) {
    auto is_sep = [backslash_separates](char c) {
        return c == '/' || (backslash_separates && c == '\\');
    };
    const bool rooted = force_root || (!path.empty() && is_sep(path.front()));
    std::string out;
    out.reserve(path.size() + 1);
    if (rooted)
        out.push_back('/');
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
        while (end < path.size() && !is_sep(path[end]))
            ++end;
        const auto element = path.substr(i, end - i);
        i = end;
        if (element == ".")
            continue;
        if (element == "..") {
            if (out.size() > floor) {
                const auto slash = out.rfind('/');
                out.resize(slash == std::string::npos || slash < floor ? floor : slash);
            } else if (!rooted) {
                if (!out.empty())
                    out.push_back('/');
                out += "..";
                floor = out.size();
            }
            continue;
        }
        if (!out.empty() && out.back() != '/')
            out.push_back('/');
        out += element;
    }
    if (out.empty())
        return ".";
    return out;
}

}  // namespace

std::string clean_request_path(std::string_view path) { return clean(path, true, true); }

std::string clean_slash_path(std::string_view path) { return clean(path, false, false); }

bool contains_dot_dot(std::string_view path) {
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t end = i;
        while (end < path.size() && path[end] != '/' && path[end] != '\\')
            ++end;
        if (path.substr(i, end - i) == "..")
            return true;
        i = end + 1;
    }
    return false;
}

std::string join_file_path(std::string_view dir, std::string_view rest) {
    // An empty directory would join to a rooted path and serve the file system root.
    std::string joined(dir.empty() ? std::string_view(".") : dir);
    joined.push_back('/');
    joined += rest;
    return clean_slash_path(joined);
}

}  // namespace rookery::static_files
