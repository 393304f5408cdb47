/*
 * Stores patterns as a tree of fixed segments. insert walks or extends one node per segment and
 * appends the entry to the last node's leaves. match walks the same way from the root, skipping
 * empty segments, and retries a suffixed last segment against its stem.
 */
#include "rookery/router/route_tree.hpp"

#include <array>

namespace rookery::router {
namespace {

bool is_trimmed(char c) { return c == '/' || c == ' '; }

std::string_view trim_pattern(std::string_view p) {
    while (!p.empty() && is_trimmed(p.front())) p.remove_prefix(1);
    while (!p.empty() && is_trimmed(p.back())) p.remove_suffix(1);
    return p;
}

}  // namespace

void RouteTree::insert(std::string_view pattern, const RouteEntry* entry) {
    Node* node = &root_;
    // Outer "/" and spaces are dropped, so "/", "" and " / " all land on the root, and "/a/b/"
    // equals "a/b".
    std::string_view rest = trim_pattern(pattern);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        Node* next = nullptr;
        for (auto& child : node->children)
            if (child->segment == segment) next = child.get();
        if (next == nullptr) {
            node->children.push_back(std::make_unique<Node>());
            next = node->children.back().get();
            next->segment = std::string(segment);
        }
        node = next;
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);  // never empty: trailing "/" were trimmed
    }
    // A pattern entered twice keeps both entries, but match returns only the first.
    node->leaves.push_back(entry);
}

const RouteEntry* RouteTree::match(std::string_view path, context::RouteParams& params) const {
    // A path must start with "/": "hello" matches nothing, not even a route "hello".
    if (path.empty() || path.front() != '/') return nullptr;
    return match_at(root_, path.substr(1), params);
}

const RouteEntry* RouteTree::match_at(const Node& node, std::string_view rest,
                                      context::RouteParams& params) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return node.leaves.empty() ? nullptr : node.leaves.front();

    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // The tail keeps its leading "/", which the next call strips along with any repeats.
    std::string_view tail = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

    // Only one child can carry segment, since insert reuses equal ones; a failure below it falls
    // through to the suffix check.
    for (const auto& child : node.children)
        if (child->segment == segment)
            if (const RouteEntry* found = match_at(*child, tail, params)) return found;

    // "/hello.json" still reaches "/hello": clients ask for a format by suffix.
    if (!node.children.empty()) {
        static constexpr std::array<std::string_view, 3> suffixes = {".json", ".xml", ".html"};
        for (std::string_view suffix : suffixes) {
            if (!segment.ends_with(suffix)) continue;
            std::string_view stem = segment.substr(0, segment.size() - suffix.size());
            for (const auto& child : node.children) {
                if (child->segment != stem) continue;
                // Example: "/hello.json" gives the segment "hello.json" with no exact child and
                // the stem "hello". The child "hello" with rest "" yields its first leaf, and
                // ":ext" becomes "json". The parameter is set only on success.
                if (const RouteEntry* found = match_at(*child, tail, params)) {
                    params.set(":ext", suffix.substr(1));
                    return found;
                }
            }
        }
    }
    // Leaves here would have to take the remaining segments as parameter values;
    // the fixed patterns of this framework's routes take none.
    return nullptr;
}

}  // namespace rookery::router
