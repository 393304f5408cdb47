#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

#include "rookery/http/server.hpp"
#include "rookery/http/session.hpp"

namespace rookery::http {

// What a worker does with a connection it accepted, called on that worker's thread:
// plain TCP starts a Session at once; TLS shakes hands first and then starts the same
// Session over its stream. peer is the client's address as the accept gave it. config
// outlives every connection of the worker; the session joins sessions, the worker's set
// that a drain reaches.
using ConnectionStart = std::function<void(
    boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer,
    const SessionConfig& config, const std::shared_ptr<SessionSet>& sessions)>;

// Plain TCP's connection start: a PlainSession on the socket.
void start_plain_session(boost::asio::ip::tcp::socket socket,
                         const boost::asio::ip::tcp::endpoint& peer, const SessionConfig& config,
                         const std::shared_ptr<SessionSet>& sessions);

// listen_and_serve (server.hpp) with the transport left to start: every accepted
// connection goes to start. Same listening, workers, failures and texts.
std::string listen_and_serve(const ServerOptions& options, Handler handler, ConnectionStart start);

}  // namespace rookery::http
