#pragma once
#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "rookery/http/session.hpp"

namespace rookery::tls {

// A TLS connection over a TCP socket: OpenSSL reads from the socket itself and writes
// into a buffer of the stream's own, which goes out in one send once the operation has
// nothing more to add. So what OpenSSL writes at the end of a handshake (the session
// ticket) leaves with the first answer, and a small answer takes one send and one TLS
// record, head and body together. The waits are the socket's own, on its executor.
//
// Asio's ssl stream puts a pair of memory buffers and a second copy between OpenSSL and
// the socket, and sends each flight, the ticket and close_notify apart: for a client
// that makes a new connection for every request, that was an eighth of the work of the
// whole request.
//
// Operations never complete inside the call that starts them. One operation is pending
// at a time, as the HTTP session uses it.
class TlsStream {
  public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;
    using error_code = boost::system::error_code;

    // Readies the socket for reads and writes that never wait; the connection takes the
    // context's settings.
    // Throws std::bad_alloc when OpenSSL has no memory for it.
    TlsStream(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
    TlsStream(TlsStream&&) noexcept;
    ~TlsStream();

    executor_type get_executor() { return core_->socket.get_executor(); }
    boost::asio::ip::tcp::socket& next_layer() { return core_->socket; }
    SSL* native_handle() { return core_->ssl; }

    // The server's side of the handshake; handler(error_code).
    template <class Handler>
    void async_handshake(Handler&& handler) {
        start(HandshakeStep{}, std::forward<Handler>(handler));
    }

    // handler(error_code, std::size_t); eof once the client has ended the connection.
    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        start(ReadStep{first_buffer<boost::asio::mutable_buffer>(buffers)},
              std::forward<Handler>(handler));
    }

    // Seals what fits in one go of the buffers (at most write_limit bytes) and sends it;
    // handler(error_code, std::size_t) once the socket has taken it all.
    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        std::size_t taken = 0;
        Sealer sealer(*core_);
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && taken < write_limit; ++it) {
            boost::asio::const_buffer b(*it);
            std::size_t n = std::min(b.size(), write_limit - taken);
            if (!sealer.add(static_cast<const unsigned char*>(b.data()), n)) break;
            taken += n;
        }
        if (!sealer.finish()) taken = 0;
        if (core_->end_pending && (core_->end_after -= std::min(taken, core_->end_after)) == 0)
            seal_end();
        start(WriteStep{taken, sealer.failure()}, std::forward<Handler>(handler));
    }

    // The connection ends once size more bytes are written: the write that takes the
    // last of them carries close_notify after them, in the same send. (Writes come in
    // pieces: a composed write hands over at most 64 KiB at a time.)
    void end_after(std::size_t size) {
        core_->end_pending = true;
        core_->end_after = size;
        if (size == 0) seal_end();
    }

    // Sends close_notify (unless the last write carried it) and waits for the client's;
    // handler(error_code).
    template <class Handler>
    void async_shutdown(Handler&& handler) {
        start(ShutdownStep{}, std::forward<Handler>(handler));
    }

    // Waiting for input without a buffer to read into, for an idle connection. What
    // OpenSSL has already taken from the socket counts as input.
    bool has_input_now();
    // handler(error_code) once input (or its end) is there; sends what is still to go
    // first, since the client may wait for it before it writes.
    template <class Handler>
    void async_wait_input(Handler&& handler) {
        start(WaitInputStep{}, std::forward<Handler>(handler));
    }
    // What input is there now, decrypted, without waiting: would_block when none is.
    std::size_t read_now(boost::asio::mutable_buffer b, error_code& ec);

    // The most one write takes: a bound on what is sealed ahead of the socket.
    static constexpr std::size_t write_limit = 64 * 1024;

  private:
    enum class Want { done, input, output };

    struct Core {
        boost::asio::ip::tcp::socket socket;
        SSL* ssl = nullptr;
        // Sealed records not yet taken by the socket, from `sent` on.
        std::vector<unsigned char> out;
        std::size_t sent = 0;
        error_code io_error;  // the socket's error under the last OpenSSL call
        bool end_pending = false;
        std::size_t end_after = 0;  // bytes still to write before the end, once pending

        explicit Core(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
        // Sends what is sealed: Want::output when the socket takes no more now.
        Want flush(error_code& ec);
        // After an OpenSSL call that returned r, unfinished: Want::input once what is
        // sealed has gone when it wants to read, else done with its error in ec.
        Want wait_or_fail(int r, error_code& ec);
        // The error behind an OpenSSL call that returned r, once what OpenSSL wrote (its
        // alert) has gone out as far as the socket takes it; clears OpenSSL's queue.
        error_code failure(int r);
    };

    // Gathers small pieces into one record; larger ones go in records of their own.
    class Sealer {
      public:
        explicit Sealer(Core& core) : core_(core) {}
        bool add(const unsigned char* data, std::size_t size);
        bool finish();
        error_code failure() const { return failure_; }

      private:
        bool seal(const unsigned char* data, std::size_t size);
        Core& core_;
        std::size_t staged_ = 0;
        error_code failure_;
    };

    struct HandshakeStep {
        Want operator()(Core& core, std::size_t& n, error_code& ec);
    };
    struct ReadStep {
        boost::asio::mutable_buffer buffer;
        Want operator()(Core& core, std::size_t& n, error_code& ec);
    };
    struct WriteStep {
        std::size_t taken;
        error_code sealing;
        Want operator()(Core& core, std::size_t& n, error_code& ec);
    };
    struct ShutdownStep {
        bool sent = false;
        Want operator()(Core& core, std::size_t& n, error_code& ec);
    };
    struct WaitInputStep {
        bool waited_output = false;
        bool waited_input = false;
        Want operator()(Core& core, std::size_t& n, error_code& ec);
    };

    // Runs a step until it is done, waiting on the socket for what it wants between
    // runs. The handler is called as handler(ec) or handler(ec, n), whichever it takes.
    template <class Step, class Handler>
    struct Op {
        Core* core;
        Step step;
        Handler handler;
        bool waited = false;

        void operator()(error_code ec = {}) {
            std::size_t n = 0;
            if (!ec) {
                Want want = step(*core, n, ec);
                if (want != Want::done) {
                    waited = true;
                    auto kind = want == Want::input ? boost::asio::socket_base::wait_read
                                                    : boost::asio::socket_base::wait_write;
                    Core* c = core;
                    c->socket.async_wait(kind, std::move(*this));
                    return;
                }
            }
            if (waited)
                complete(std::move(handler), ec, n);
            else
                boost::asio::post(
                    core->socket.get_executor(),
                    [h = std::move(handler), ec, n]() mutable { complete(std::move(h), ec, n); });
        }

        template <class H>
        static void complete(H&& h, error_code ec, std::size_t n) {
            if constexpr (std::is_invocable_v<H&, error_code, std::size_t>)
                h(ec, n);
            else
                h(ec);
        }
    };

    template <class Step, class Handler>
    void start(Step step, Handler&& handler) {
        Op<Step, std::decay_t<Handler>>{core_.get(), std::move(step),
                                        std::forward<Handler>(handler)}();
    }

    template <class Buffer, class Sequence>
    static Buffer first_buffer(const Sequence& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it)
            if (Buffer b(*it); b.size() > 0) return b;
        return Buffer();
    }

    void seal_end();

    static int bio_write(BIO* bio, const char* data, int size);
    static int bio_read(BIO* bio, char* data, int size);
    static long bio_ctrl(BIO* bio, int cmd, long num, void* ptr);
    static BIO_METHOD* bio_method();

    std::unique_ptr<Core> core_;
};

}  // namespace rookery::tls

namespace rookery::http {

template <>
struct Transport<tls::TlsStream> {
    static constexpr bool is_tls = true;
    static constexpr bool waits_without_buffer = true;
    static boost::asio::ip::tcp::socket& socket(tls::TlsStream& s) { return s.next_layer(); }

    static bool has_input_now(tls::TlsStream& s) { return s.has_input_now(); }
    template <class Handler>
    static void async_wait_input(tls::TlsStream& s, Handler&& handler) {
        s.async_wait_input(std::forward<Handler>(handler));
    }
    static std::size_t read_now(tls::TlsStream& s, boost::asio::mutable_buffer b,
                                boost::system::error_code& ec) {
        return s.read_now(b, ec);
    }

    // Sends close_notify, so that the client can tell the end of the answer from a cut,
    // and waits for the client's (the caller's linger timer bounds the wait). Once it
    // came the client sends nothing more: the socket is closed at once, and the
    // caller's drain ends on it without another read.
    static void end_after(tls::TlsStream& s, std::size_t size) { s.end_after(size); }

    template <class Handler>
    static void async_end_send(tls::TlsStream& s, Handler&& handler) {
        s.async_shutdown(
            [&s, h = std::forward<Handler>(handler)](boost::system::error_code ec) mutable {
                if (!ec) {
                    boost::system::error_code ignored;
                    s.next_layer().close(ignored);  // nothing to report on a closing connection
                }
                h(ec);
            });
    }
};

extern template class Session<tls::TlsStream>;

}  // namespace rookery::http

namespace rookery::tls {

// The HTTP session over TLS: the very code of plain HTTP, over a TlsStream whose
// handshake is done.
using TlsSession = http::Session<TlsStream>;

}  // namespace rookery::tls
