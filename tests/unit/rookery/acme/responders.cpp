/*
 * Loopback servers that answer ACME validation connections for the tests. Each Responder listens
 * on a kernel-chosen loopback port from construction, and start() runs a thread that calls prepare
 * once, answer for each accepted connection in turn, and then finish. TlsResponder picks the
 * certificate for each handshake by passing the hello's server name, and whether acme-tls/1 was
 * offered, to Manager::choose. HttpResponder serves Manager::http01_answer for challenge paths and
 * 404 for everything else. stop() sets the flag that next_connection polls and joins the thread;
 * each subclass calls it from its own destructor.
 */
#include "responders.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace rookery::acme::testing {
namespace {

// The zeroed address has port 0, so the kernel picks a free port; getsockname reads it back into
// port.
int listen_loopback(unsigned short& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The next connection, or -1 once stop is set (checked ten times a second).
int next_connection(int listen_fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{listen_fd, POLLIN, 0};
        // The 100 ms poll timeout bounds how long it takes for stop to be noticed.
        if (::poll(&p, 1, 100) > 0) return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

// A validator that hangs up early must not end the test process.
void block_sigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // This changes only the calling thread's mask, which is why serve calls it on its own thread.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

struct Hello {
    std::string server_name;
    bool acme_alpn = false;
};

Hello read_hello(SSL* ssl) {
    Hello h;
    const unsigned char* p = nullptr;
    std::size_t len = 0;
    // server_name: list length (2), name type (1), name length (2), name.
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &p, &len) == 1 && len > 5)
        h.server_name.assign(reinterpret_cast<const char*>(p + 5), len - 5);
    // ALPN: list length (2), then length-prefixed protocol names.
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &p,
                                  &len) == 1 && len > 2) {
        // i walks the length-prefixed names and stops when a prefix would run past len. For a list
        // holding only acme-tls/1, len is 13: i = 2, p[2] = 10, the name fills bytes 3 to 12, and
        // i = 13 ends the loop.
        for (std::size_t i = 2; i < len && i + 1 + p[i] <= len; i += 1 + p[i])
            if (std::string_view(reinterpret_cast<const char*>(p + i + 1), p[i]) == "acme-tls/1")
                h.acme_alpn = true;
    }
    return h;
}

// This runs before the handshake picks a certificate, so each connection gets whatever choose
// returns for its name. When choose returns nothing, the handshake ends with an unrecognized_name
// alert.
int on_hello(SSL* ssl, int* alert, void* arg) {
    Hello h = read_hello(ssl);
    auto cert = static_cast<Manager*>(arg)->choose(h.server_name, h.acme_alpn);
    if (!cert) {
        *alert = SSL_AD_UNRECOGNIZED_NAME;
        return SSL_CLIENT_HELLO_ERROR;
    }
    SSL_use_certificate(ssl, cert->leaf.get());
    SSL_use_PrivateKey(ssl, cert->key.get());
    // SSL_add1_chain_cert takes its own reference, so the record keeps ownership of its chain.
    for (const auto& c : cert->chain) SSL_add1_chain_cert(ssl, c.get());
    return SSL_CLIENT_HELLO_SUCCESS;
}

// Prefers acme-tls/1, then http/1.1, among the protocols the client offers. With no overlap, ALPN
// is not acknowledged and the handshake continues without it.
int on_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
            unsigned inlen, void*) {
    // In wire format each name is preceded by its length byte: 0x0a = 10 for acme-tls/1 and 0x08 =
    // 8 for http/1.1. sizeof - 1 drops the literal's terminating null.
    static const unsigned char ours[] = "\x0a" "acme-tls/1" "\x08" "http/1.1";
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outlen, ours, sizeof ours - 1, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

// Listening starts at construction, so port() is known before the Pebble that needs it is made.
Responder::Responder() { listen_fd_ = listen_loopback(port_); }

Responder::~Responder() {
    // A subclass stops the thread in its own destructor, before its parts go.
    ::close(listen_fd_);
}

// manager_ is set before the thread starts, so serve always sees it.
void Responder::start(Manager& manager) {
    manager_ = &manager;
    thread_ = std::thread([this] { serve(); });
}

void Responder::serve() {
    block_sigpipe();
    prepare(*manager_);
    for (int fd; (fd = next_connection(listen_fd_, stop_)) >= 0;) {
        // The five-second receive timeout keeps a silent client from holding the single serving
        // thread.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        answer(fd, *manager_);
        ::close(fd);
    }
    finish();
}

// A responder that was never started has no thread, so stop only sets the flag.
void Responder::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

TlsResponder::~TlsResponder() { stop(); }

void TlsResponder::prepare(Manager& manager) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_client_hello_cb(ctx, on_hello, &manager);
    SSL_CTX_set_alpn_select_cb(ctx, on_alpn, nullptr);
    // ctx_ is set on the serving thread and freed there by finish, after the last connection.
    ctx_ = ctx;
}

void TlsResponder::answer(int fd, Manager&) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // A failed handshake, such as one ended by the callback's alert for an unknown name, skips
    // both the read and the shutdown.
    if (SSL_accept(ssl) == 1) {
        char buf[4096];
        // A validation connection ends after the handshake; an ordinary one sends a
        // request, which gets a fixed answer.
        if (SSL_read(ssl, buf, sizeof buf) > 0) {
            const std::string_view answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

void TlsResponder::finish() { SSL_CTX_free(static_cast<SSL_CTX*>(ctx_)); }

HttpResponder::~HttpResponder() { stop(); }

void HttpResponder::answer(int fd, Manager& manager) {
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the headers, the end of the stream, or the receive
    // timeout.
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    constexpr std::string_view prefix = "GET /.well-known/acme-challenge/";
    // The 404 stands unless the path names a token that has an answer. MSG_NOSIGNAL stops a
    // vanished client from raising SIGPIPE.
    std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (request.starts_with(prefix)) {
        // "GET /.well-known/acme-challenge/abc HTTP/1.1" gives the token abc. With no space after
        // the path, end is npos and the rest of the request becomes the token.
        const std::size_t end = request.find(' ', prefix.size());
        if (auto auth = manager.http01_answer(request.substr(prefix.size(), end - prefix.size())))
            answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                     std::to_string(auth->size()) + "\r\nConnection: close\r\n\r\n" + *auth;
    }
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace rookery::acme::testing
