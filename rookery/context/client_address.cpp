/*
 * Derives a request's client address: split_host_port separates the host and port of an address
 * text, and client_address applies it to the first X-Forwarded-For entry, falling back to the
 * connection's remote address.
 */
#include "rookery/context/client_address.hpp"

namespace rookery::context {

std::optional<std::pair<std::string_view, std::string_view>> split_host_port(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host, port = text.substr(colon + 1);
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        // For "[::1]:80" the last colon is at 5 and the "]" at 4, so the host is "::1" and the
        // port is "80"; "[::1]" alone fails because its last colon lies inside the brackets.
        if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
        host = text.substr(1, close - 1);
    } else {
        host = text.substr(0, colon);
        if (host.find(':') != std::string_view::npos) return std::nullopt;  // too many colons
    }
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return std::make_pair(host, port);
}

std::string client_address(const http::Request& request) {
    std::string_view forwarded = request.fields.get("X-Forwarded-For");
    // This is the text before the first comma, untrimmed; an absent header leaves it empty, so the
    // remote address is used.
    std::string_view first = forwarded.substr(0, forwarded.find(','));
    if (!first.empty()) {
        if (auto hp = split_host_port(first)) return std::string(hp->first);
        return std::string(first);
    }
    if (auto hp = split_host_port(request.remote_addr)) return std::string(hp->first);
    return request.remote_addr;
}

}  // namespace rookery::context
