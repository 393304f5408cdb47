// A load client for HTTPS servers, for bench/tls/compare.sh: it keeps C connections
// busy with GET requests for a while and prints what it got done. Unlike wrk it
// resumes TLS sessions the way browsers do, from the latest ticket of the server.
//
//   tls_load keepalive HOST PORT PATH CONNECTIONS THREADS SECONDS
//       every connection sends one request after the other on one TLS connection
//   tls_load connect HOST PORT PATH CONNECTIONS THREADS SECONDS
//       every connection makes a new TLS connection for each request (with
//       "Connection: close"), resuming the session of its previous one
//
// Prints one line: "requests=N seconds=S rps=R resumed=F errors=E", F being the share
// of handshakes that resumed a session. Offers TLS 1.3 with TLS_AES_128_GCM_SHA256 and
// X25519 only, so that every server under test speaks the same protocol. The server
// certificate is not verified: this measures servers, it trusts nothing it reads.
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

struct Totals {
    std::atomic<long> requests{0}, handshakes{0}, resumed{0}, errors{0};
};

struct Shared {
    tcp::endpoint server;
    std::string request;
    std::atomic<bool> stop{false};
    Totals totals;
};

// Finds the end of one answer in what was read: the header, then Content-Length bytes.
// Returns its length, or 0 while it is incomplete.
std::size_t answer_length(const std::string& in) {
    std::size_t head_end = in.find("\r\n\r\n");
    if (head_end == std::string::npos) return 0;
    std::size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
        std::size_t at = in.find(name);
        if (at != std::string::npos && at < head_end) {
            length = std::strtoul(in.c_str() + at + std::strlen(name), nullptr, 10);
            break;
        }
    }
    std::size_t total = head_end + 4 + length;
    return in.size() >= total ? total : 0;
}

// One connection slot: keeps one request in flight until the run ends.
class Slot : public std::enable_shared_from_this<Slot> {
  public:
    Slot(asio::io_context& ioc, asio::ssl::context& ctx, Shared& shared, bool reconnect)
        : ioc_(ioc), ctx_(ctx), shared_(shared), reconnect_(reconnect) {}
    ~Slot() {
        if (session_) SSL_SESSION_free(session_);
    }

    void start() { connect(); }

  private:
    using Stream = asio::ssl::stream<tcp::socket>;

    void connect() {
        if (shared_.stop) return;
        stream_ = std::make_unique<Stream>(ioc_, ctx_);
        if (session_) SSL_set_session(stream_->native_handle(), session_);
        stream_->next_layer().async_connect(shared_.server, [self = shared_from_this()](error_code ec) {
            if (ec) return self->fail();
            self->stream_->next_layer().set_option(tcp::no_delay(true));
            self->stream_->async_handshake(asio::ssl::stream_base::client,
                                           [self](error_code ec) { self->on_handshake(ec); });
        });
    }
    void on_handshake(error_code ec) {
        if (ec) return fail();
        shared_.totals.handshakes++;
        if (SSL_session_reused(stream_->native_handle())) shared_.totals.resumed++;
        send();
    }
    void send() {
        if (shared_.stop) return;
        in_.clear();
        asio::async_write(*stream_, asio::buffer(shared_.request),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->fail();
                              self->read();
                          });
    }
    void read() {
        stream_->async_read_some(asio::buffer(buf_), [self = shared_from_this()](error_code ec,
                                                                                 std::size_t n) {
            if (ec) return self->fail();
            self->in_.append(self->buf_, n);
            if (answer_length(self->in_) == 0) return self->read();
            self->shared_.totals.requests++;
            if (!self->reconnect_) return self->send();
            self->finish_connection();
        });
    }
    // The answer is in; the server closes after it. The latest session (TLS 1.3 sends
    // its tickets after the handshake) is kept for the next connection, and the close
    // is a clean one both ways, as a browser's is, so that the session stays resumable.
    void finish_connection() {
        if (session_) SSL_SESSION_free(session_);
        session_ = SSL_get1_session(stream_->native_handle());
        stream_->async_shutdown([self = shared_from_this()](error_code) {
            error_code ignored;
            self->stream_->next_layer().close(ignored);
            self->connect();
        });
    }
    void fail() {
        if (shared_.stop) return;
        shared_.totals.errors++;
        error_code ignored;
        stream_->next_layer().close(ignored);
        connect();
    }

    asio::io_context& ioc_;
    asio::ssl::context& ctx_;
    Shared& shared_;
    bool reconnect_;
    std::unique_ptr<Stream> stream_;
    SSL_SESSION* session_ = nullptr;
    std::string in_;
    char buf_[16384];
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s keepalive|connect HOST PORT PATH CONNECTIONS THREADS SECONDS\n",
                     argv[0]);
        return 2;
    }
    const bool reconnect = std::strcmp(argv[1], "connect") == 0;
    const int connections = std::atoi(argv[5]);
    const int threads = std::atoi(argv[6]);
    const int seconds = std::atoi(argv[7]);

    Shared shared;
    shared.server = tcp::endpoint(asio::ip::make_address(argv[2]),
                                  static_cast<unsigned short>(std::atoi(argv[3])));
    shared.request = std::string("GET ") + argv[4] + " HTTP/1.1\r\nHost: " + argv[2] + "\r\n" +
                     (reconnect ? "Connection: close\r\n" : "") + "\r\n";

    asio::ssl::context ctx(asio::ssl::context::tls_client);
    SSL_CTX* native = ctx.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(native, "TLS_AES_128_GCM_SHA256");
    SSL_CTX_set1_groups_list(native, "X25519");
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT);

    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (int t = 0; t < threads; ++t) loops.push_back(std::make_unique<asio::io_context>(1));
    for (int c = 0; c < connections; ++c)
        std::make_shared<Slot>(*loops[c % threads], ctx, shared, reconnect)->start();

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (auto& l : loops) workers.emplace_back([&l] { l->run(); });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    shared.stop = true;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long requests = shared.totals.requests;
    for (auto& l : loops) l->stop();
    for (auto& w : workers) w.join();

    const long handshakes = shared.totals.handshakes;
    std::printf("requests=%ld seconds=%.2f rps=%.0f resumed=%.3f errors=%ld\n", requests, elapsed,
                requests / elapsed,
                handshakes > 0 ? static_cast<double>(shared.totals.resumed) / handshakes : 0.0,
                static_cast<long>(shared.totals.errors));
    return 0;
}
