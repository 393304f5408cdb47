#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "rookery/http/read_buffer.hpp"
#include "rookery/http/request.hpp"
#include "rookery/http/request_parser.hpp"
#include "rookery/http/response_writer.hpp"
#include "rookery/http/server.hpp"
#include "rookery/http/socket_io.hpp"

namespace rookery::http {

// What every session of a worker shares; owned by the worker, outlives its sessions.
struct SessionConfig {
    Handler handler;
    ErrorLog error_log;  // never empty
    std::chrono::seconds read_timeout{0};
    std::chrono::seconds write_timeout{0};
    // The sessions alive on every worker, for a drain to know when it is done.
    mutable std::atomic<std::size_t> live{0};
};

// What a drain needs of a live session, whatever its transport.
class DrainableSession {
  public:
    // The server drains: the request in progress, if any, is the last; a connection
    // waiting for its next request gets the set's idle grace to send it.
    virtual void drain() = 0;

  protected:
    ~DrainableSession() = default;
};

// The live sessions of one worker, so that a drain can reach the idle ones. Touched on
// the worker's thread only; each session holds it, so it outlives them all.
struct SessionSet {
    std::unordered_set<DrainableSession*> members;
    bool draining = false;
    std::chrono::steady_clock::duration idle_grace{};
};

// What a Session needs of its stream beyond reading and writing, specialised per
// stream type: whether it is TLS (Request::is_tls), the TCP socket under it (the
// peer's address, closing), how the sending side ends, and whether it can wait for
// input without a buffer to read into. Plain TCP's is below; rookery/tls has the one
// for its TLS stream.
//   static constexpr bool is_tls;
//   static tcp::socket& socket(Stream&);
//   static void async_end_send(Stream&, Handler);  // handler(error_code) once sent
//   // The connection ends once size more bytes are written: the end may leave with
//   // the last of them.
//   static void end_after(Stream&, std::size_t size);
//   static constexpr bool waits_without_buffer;
//   // Only where waits_without_buffer: whether input (or its end) is there now;
//   // handler(error_code) once it is; a read that takes what is there without
//   // waiting (would_block when nothing is).
//   static bool has_input_now(Stream&);
//   static void async_wait_input(Stream&, Handler);
//   static std::size_t read_now(Stream&, mutable_buffer, error_code&);
template <class Stream>
struct Transport;

template <>
struct Transport<boost::asio::ip::tcp::socket> {
    static constexpr bool is_tls = false;
    static constexpr bool waits_without_buffer = true;
    static boost::asio::ip::tcp::socket& socket(boost::asio::ip::tcp::socket& s) { return s; }

    // A look at the socket: input, its end or an error is there now.
    static bool has_input_now(boost::asio::ip::tcp::socket& s) {
        return socket_has_input_now(s.native_handle());
    }

    template <class Handler>
    static void async_wait_input(boost::asio::ip::tcp::socket& s, Handler&& handler) {
        s.async_wait(boost::asio::ip::tcp::socket::wait_read, std::forward<Handler>(handler));
    }

    static std::size_t read_now(boost::asio::ip::tcp::socket& s, boost::asio::mutable_buffer b,
                                boost::system::error_code& ec) {
        return socket_read_now(s.native_handle(), b.data(), b.size(), ec);
    }

    // The end of a TCP stream is its own packet, sent once the answer has gone.
    static void end_after(boost::asio::ip::tcp::socket&, std::size_t) {}

    template <class Handler>
    static void async_end_send(boost::asio::ip::tcp::socket& s, Handler&& handler) {
        boost::system::error_code ec;
        s.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);  // may be gone already
        handler(ec);
    }
};

// One connection: read a request, parse it, run the handler on this thread, send the
// answer in one gathered write, and again, until either side ends the connection.
// Requests already buffered (pipelining) are answered in order without another read.
// Lives on its worker's io_context; keeps itself alive through its pending operation.
//
// Stream is the transport: a TCP socket, or a TLS stream over one whose handshake is
// done. Parsing, the handler call and the answer are the same code for every stream;
// the definitions are in session_impl.hpp, instantiated where a transport is made
// (session.cpp for TCP).
template <class Stream>
class Session final : public DrainableSession,
                      public std::enable_shared_from_this<Session<Stream>> {
  public:
    // sessions: the worker's set, which the session joins for its lifetime (may be null).
    Session(Stream stream, const SessionConfig& config,
            std::shared_ptr<SessionSet> sessions = nullptr);
    ~Session();
    // remote_addr: the client's address as handlers see it (format_remote_addr); without
    // it, the socket is asked.
    void start();
    void start(std::string remote_addr);
    void drain() override;

  private:
    using error_code = boost::system::error_code;

    void begin_request();
    void parse_buffered();
    void do_read();
    void on_input(error_code ec);
    void on_read(error_code ec, std::size_t n);
    void on_continue_written(error_code ec, std::size_t n);
    void serve();
    void on_write(error_code ec, std::size_t n);
    void refuse(error_code ec);
    void close_gracefully();
    void do_drain();
    void arm_timer(std::chrono::steady_clock::duration d);
    void disarm_timer();
    void on_timer(error_code ec);
    void close();
    void trim_for_idle();
    bool draining() const;
    boost::asio::ip::tcp::socket& socket() { return Transport<Stream>::socket(stream_); }

    Stream stream_;
    boost::asio::steady_timer timer_;
    const SessionConfig& config_;
    std::shared_ptr<SessionSet> sessions_;
    ReadBuffer buffer_;  // empty, holding no block, while the connection waits
    std::optional<RequestParser> parser_;
    Request request_;
    ResponseWriter writer_;
    std::string head_;
    std::vector<boost::asio::const_buffer> out_;
    std::string remote_addr_;
    bool keep_alive_ = false;
    bool continue_sent_ = false;
    bool idle_ = false;  // waiting for a request, nothing of it read yet
};

using PlainSession = Session<boost::asio::ip::tcp::socket>;
extern template class Session<boost::asio::ip::tcp::socket>;

// The address of a peer as handlers see it: "127.0.0.1:50412" (IPv4-mapped IPv6
// shown as IPv4) or "[::1]:50412".
std::string format_remote_addr(const boost::asio::ip::tcp::endpoint& peer);

}  // namespace rookery::http
