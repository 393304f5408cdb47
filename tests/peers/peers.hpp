#pragma once
// Peers for the log outputs' tests, all on loopback and started by the test:
// stream and datagram collectors, an HTTP recorder and the SMTP server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace peers {

using namespace std::chrono_literals;

// Waits until pred() holds or the time is up; returns pred().
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Accepts stream connections (TCP on 127.0.0.1 or a unix socket) on a thread
// of its own and keeps every byte that arrives, connection by connection.
// With answer set, it is an HTTP server: it reads one request per connection,
// keeps its body, answers with the status (0: never answers) and closes.
class StreamCollector {
  public:
    // A TCP listener on 127.0.0.1 and a free port, or the port given.
    explicit StreamCollector(unsigned short port = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        begin();
    }
    // A unix stream listener at path.
    explicit StreamCollector(const std::string& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind " + path);
        begin();
    }
    ~StreamCollector() { stop(); }
    StreamCollector(const StreamCollector&) = delete;
    StreamCollector& operator=(const StreamCollector&) = delete;

    unsigned short port() const { return port_; }
    std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
    void answer_http(int status) {
        http_status_ = status;
        http_ = true;
    }

    // Everything received, the connections' bytes one after another.
    std::string text() const {
        std::lock_guard guard(lock_);
        std::string all;
        for (const auto& c : received_) all += c;
        return all;
    }
    std::vector<std::string> per_connection() const {
        std::lock_guard guard(lock_);
        return received_;
    }
    std::size_t connections() const {
        std::lock_guard guard(lock_);
        return received_.size();
    }
    // The HTTP requests' bodies (with answer_http), in arrival order.
    std::vector<std::string> bodies() const {
        std::lock_guard guard(lock_);
        std::vector<std::string> out;
        for (const auto& c : received_)
            if (const auto end = c.find("\r\n\r\n"); end != std::string::npos)
                out.push_back(c.substr(end + 4));
        return out;
    }
    bool wait_for_text(const std::string& needle, std::chrono::milliseconds t = 5s) const {
        return wait_until([&] { return text().find(needle) != std::string::npos; }, t);
    }

    // Closes the listener and every connection: the peer goes away.
    void stop() {
        if (stop_.exchange(true)) return;
        if (thread_.joinable()) thread_.join();
        for (const int fd : open_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

  private:
    void begin() {
        ::listen(listener_, 64);
        thread_ = std::thread([this] { run(); });
    }

    // Answers an HTTP request once its head and Content-Length body are in.
    bool http_complete(const std::string& c) const {
        const auto end = c.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::size_t length = 0;
        std::istringstream head(c.substr(0, end));
        for (std::string line; std::getline(head, line);) {
            for (auto& ch : line)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (line.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
        }
        return c.size() >= end + 4 + length;
    }

    void run() {
        std::vector<std::size_t> index;  // received_ entry of each open_ fd
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const int fd : open_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard guard(lock_);
                    open_.push_back(fd);
                    index.push_back(received_.size());
                    received_.emplace_back();
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                std::lock_guard guard(lock_);
                const std::size_t at = i - 1;
                if (n > 0) received_[index[at]].append(buffer, static_cast<std::size_t>(n));
                bool done = n <= 0;
                if (!done && http_ && http_status_ != 0 && http_complete(received_[index[at]])) {
                    const std::string answer =
                        "HTTP/1.1 " + std::to_string(http_status_) +
                        " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                    (void)!::write(fds[i].fd, answer.data(), answer.size());
                    done = true;
                }
                if (done) {
                    ::close(fds[i].fd);
                    open_[at] = -1;
                }
            }
            for (std::size_t i = open_.size(); i-- > 0;)
                if (open_[i] < 0) {
                    open_.erase(open_.begin() + static_cast<long>(i));
                    index.erase(index.begin() + static_cast<long>(i));
                }
        }
    }

    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> http_{false};
    std::atomic<int> http_status_{0};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<int> open_;
    std::vector<std::string> received_;
};

// Receives UDP datagrams on 127.0.0.1 and a free port.
class DatagramCollector {
  public:
    DatagramCollector() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                char buffer[65536];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                std::lock_guard guard(lock_);
                if (n > 0) datagrams_.emplace_back(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~DatagramCollector() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> datagrams() const {
        std::lock_guard guard(lock_);
        return datagrams_;
    }

  private:
    int fd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> datagrams_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
inline unsigned short unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Debian's aiosmtpd (python3-aiosmtpd) run by tests/peers/smtp_peer.py: every
// mail it takes becomes one JSON line in a file. With a user name and password
// it requires AUTH.
class SmtpPeer {
  public:
    SmtpPeer(const std::string& script, const std::filesystem::path& dir, std::string user = {},
             std::string password = {})
        : port_(unused_port()), out_(dir / "mails.jsonl") {
        std::filesystem::remove(out_);
        std::filesystem::remove(out_.string() + ".ready");
        const std::string port = std::to_string(port_), out = out_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (user.empty()) {
                ::execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), out.c_str(),
                        nullptr);
            } else {
                ::execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), out.c_str(),
                        user.c_str(), password.c_str(), nullptr);
            }
            ::_exit(127);
        }
        if (!wait_until([&] { return std::filesystem::exists(out_.string() + ".ready"); }, 15s))
            throw std::runtime_error("the SMTP peer did not start (python3-aiosmtpd installed?)");
    }
    ~SmtpPeer() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The mails taken so far, one JSON text each.
    std::vector<std::string> mails() const {
        std::vector<std::string> out;
        std::ifstream in(out_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    unsigned short port_;
    std::filesystem::path out_;
    pid_t pid_ = -1;
};

}  // namespace peers
