/*
 * Formats a peer address for handlers and instantiates the plain-TCP Session, whose definitions
 * come from session_impl.hpp.
 */
#include "rookery/http/session.hpp"

#include "rookery/http/session_impl.hpp"

namespace rookery::http {

namespace asio = boost::asio;

std::string format_remote_addr(const asio::ip::tcp::endpoint& peer) {
    asio::ip::address a = peer.address();
    // A v4-mapped peer is shown in IPv4 form, as a plain IPv4 client would be.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    std::string out;
    if (a.is_v6()) {
        out.push_back('[');
        out.append(a.to_string());
        out.push_back(']');
    } else {
        out.append(a.to_string());
    }
    out.push_back(':');
    out.append(std::to_string(peer.port()));
    return out;
}

template class Session<asio::ip::tcp::socket>;

}  // namespace rookery::http
