// Counts heap allocations made by the server's worker threads while one keep-alive
// client sends a steady stream of small requests. After warm-up the hot path should
// allocate nothing: prints the allocations per request of the measured stretch.
// Usage: http_alloc_count [requests], default 100000.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <thread>

#include "rookery/http/server.hpp"

namespace {

std::atomic<long> allocations{0};
thread_local bool is_client = false;

}  // namespace

void* operator new(std::size_t n) {
    if (!is_client) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

long run_requests(int fd, long count) {
    static const std::string request = "GET /hello HTTP/1.1\r\nHost: bench\r\n\r\n";
    char buf[4096];
    for (long i = 0; i < count; ++i) {
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            return i;
        // Each answer is small and arrives in one piece: up to the end of its body.
        std::size_t got = 0;
        for (;;) {
            ssize_t n = ::recv(fd, buf + got, sizeof(buf) - got, 0);
            if (n <= 0) return i;
            got += static_cast<std::size_t>(n);
            std::string_view seen(buf, got);
            if (seen.size() >= 8 && seen.substr(seen.size() - 8) == "hello go") break;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    long requests = argc > 1 ? std::atol(argv[1]) : 100000;
    std::promise<unsigned short> port;
    rookery::http::ServerOptions options;
    options.address = "127.0.0.1:0";
    options.on_listening = [&port](unsigned short p) { port.set_value(p); };
    std::thread([&options] {
        rookery::http::listen_and_serve(
            options,
            [](rookery::http::Request&, rookery::http::ResponseWriter& w) { w.write("hello go"); });
    }).detach();

    is_client = true;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port.get_future().get());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        std::perror("connect");
        return 1;
    }
    run_requests(fd, 1000);  // warm-up: buffers and handler memory reach their size
    long before = allocations.load();
    long done = run_requests(fd, requests);
    long after = allocations.load();
    std::printf("%ld requests, %ld server allocations, %.4f per request\n", done, after - before,
                done ? static_cast<double>(after - before) / static_cast<double>(done) : 0.0);
    std::fflush(stdout);
    std::_Exit(0);  // the server threads never end on their own
}
