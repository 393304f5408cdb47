/*
 * Runs the program under test as a child process in a temporary work directory and talks HTTP/1.1
 * to it over loopback sockets. WorkDir owns the directory and its files. spawn forks and execs the
 * binary with stdout and stderr redirected into files there, which Server and run_to_exit later
 * read back. Server polls a readiness check after starting the child, and kills and reaps it when
 * destroyed. Connection keeps unread bytes in a buffer across calls, so read_response can parse
 * several answers from one connection in turn and read_all returns whatever is left.
 */
#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR must name the source tree"
#endif
#ifndef CORVANE_BINARY
#error "CORVANE_BINARY must name the program under test"
#endif

namespace e2e {
namespace {

// Reads the whole file as binary. A file that cannot be opened yields an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// In the child, any failure before exec ends it with _exit(127), so no test code runs in the
// forked copy. The child runs in the work directory, with stdin from /dev/null.
pid_t spawn(const WorkDir& dir, const std::vector<std::pair<std::string, std::string>>& env,
            const std::vector<std::string>& prefix = {}) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) _exit(127);
        int out = ::open((dir.path() / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open((dir.path() / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::unsetenv("ROOKERY_RUNMODE");
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        // The program is started by its full path, as a deployment would.
        if (prefix.empty()) ::execl(CORVANE_BINARY, CORVANE_BINARY, static_cast<char*>(nullptr));
        // With a prefix, execv starts prefix[0] with the remaining prefix words, and the binary's
        // path is passed as the last argument.
        std::vector<char*> argv;
        for (const std::string& word : prefix) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(const_cast<char*>(CORVANE_BINARY));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// A successful connect means something is listening. This serves both as the readiness check and
// as the check that the listener is gone.
bool can_connect(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

WorkDir::WorkDir() {
    std::random_device rd;
    // The pid and a random number keep apart the directories of parallel test processes and of
    // several WorkDirs in one test.
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

WorkDir::~WorkDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

// Creates missing parent directories and replaces any earlier content, so a test can rewrite the
// config in place.
void WorkDir::write(const std::string& relative, std::string_view content) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string repo_file(const std::string& relative) {
    return read_file(std::filesystem::path(CORVANE_SOURCE_DIR) / relative);
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// closed before returning so that the program can bind that port.
unsigned short free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string listen_conf(unsigned short port, std::string_view extra) {
    return "HTTPAddr = 127.0.0.1\nHTTPPort = " + std::to_string(port) + "\n" + std::string(extra);
}

Exit run_to_exit(const WorkDir& dir, const std::vector<std::pair<std::string, std::string>>& env,
                 std::chrono::seconds timeout) {
    pid_t pid = spawn(dir, env);
    Exit result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // Polls every 10 ms. On timeout the child is killed and reaped, and result.status keeps the
    // value Exit starts with.
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child ended by a signal reports -1.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.out = read_file(dir.path() / ".stdout");
    result.err = read_file(dir.path() / ".stderr");
    return result;
}

Server::Server(const WorkDir& dir, unsigned short port,
               const std::vector<std::pair<std::string, std::string>>& env)
    : Server(dir, port, [&env] {
          Launch l;
          l.env = env;
          return l;
      }()) {}

Server::Server(const WorkDir& dir, unsigned short port, const Launch& launch)
    : dir_(dir), port_(port) {
    pid_ = spawn(dir, launch.env, launch.prefix);
    // Without a custom check, being able to connect to the port counts as ready.
    auto ready = launch.ready ? launch.ready : [port] { return can_connect(port); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ready()) {
        int status = 0;
        // Polling waitpid as well lets a child that dies during start-up fail at once, with its
        // output in the message, instead of waiting out the 15 seconds.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the program ended before it listened: " + err() + out());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the program did not listen in time: " + err() + out());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Server::~Server() { stop(); }

int Server::stop() {
    // pid_ is -1 after an earlier stop or a failed start, and then there is nothing to kill. A
    // child ended by SIGKILL makes WIFEXITED false, so the result is -1 unless the child had
    // already exited on its own.
    if (pid_ < 0) return -1;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Server::out() const { return read_file(dir_.path() / ".stdout"); }
std::string Server::err() const { return read_file(dir_.path() / ".stderr"); }

// Rereads the whole stdout file every 10 ms until the text appears or the timeout passes.
bool Server::wait_for_out(std::string_view text, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (out().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Header names are compared without case. When a name repeats, the first value wins.
std::optional<std::string> Response::header(std::string_view name) const {
    std::string n = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == n) return v;
    return std::nullopt;
}

Connection::Connection(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect failed");
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

// MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE. The loop
// stops at the first error or zero return and leaves the rest unsent.
void Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Waits until deadline at most, then appends one recv's worth of bytes to buffer_. It returns
// false on timeout, on error or when the peer has closed.
bool Connection::fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::optional<Response> Connection::read_response(bool head_only, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    // The head must be complete, ending in a blank line, before any parsing starts.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
    Response r;
    std::istringstream head(buffer_.substr(0, end));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
        std::istringstream sl(line);
        // For example, "HTTP/1.1 200 OK" gives version HTTP/1.1, status 200 and reason OK once the
        // leading blank is dropped.
        sl >> r.version >> r.status;
        std::getline(sl, r.reason);
        if (!r.reason.empty() && r.reason.front() == ' ') r.reason.erase(0, 1);
    }
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        // Lines without a colon are skipped. Leading blanks are removed from each value.
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        r.headers.emplace_back(line.substr(0, colon), value);
    }
    // Drops the head and its blank line, so buffer_ now starts at the body.
    buffer_.erase(0, end + 4);
    // These answers never carry a body. For a HEAD answer, the length fields describe a body that
    // is not sent.
    bool no_body = head_only || r.status == 304 || r.status == 204 || (r.status >= 100 && r.status < 200);
    if (no_body) return r;
    auto te = r.header("Transfer-Encoding");
    if (te && lower(*te) == "chunked") {
        r.chunked = true;
        for (;;) {
            std::size_t eol;
            while ((eol = buffer_.find("\r\n")) == std::string::npos)
                if (!fill(deadline)) return std::nullopt;
            // The size line is read as hex, and stoul stops at the first non-hex character. A line
            // with no hex digits makes stoul throw, which ClientLoop counts as a failure.
            std::size_t size = std::stoul(buffer_.substr(0, eol), nullptr, 16);
            buffer_.erase(0, eol + 2);
            if (size == 0) {
                while ((eol = buffer_.find("\r\n")) == std::string::npos)
                    if (!fill(deadline)) return std::nullopt;
                buffer_.erase(0, eol + 2);  // no trailers are expected
                return r;
            }
            // Waits for the data plus its trailing CRLF, then keeps only the data. For example,
            // "5\r\nhello\r\n" appends "hello".
            while (buffer_.size() < size + 2)
                if (!fill(deadline)) return std::nullopt;
            r.body += buffer_.substr(0, size);
            buffer_.erase(0, size + 2);
        }
    }
    if (auto cl = r.header("Content-Length")) {
        std::size_t size = std::stoul(*cl);
        // Bytes past the length stay in buffer_ for the next read_response on the same connection.
        while (buffer_.size() < size)
            if (!fill(deadline)) return std::nullopt;
        r.body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return r;
    }
    // Delimited by the end of the connection.
    while (fill(deadline)) {
    }
    r.body = std::move(buffer_);
    buffer_.clear();
    return r;
}

std::string Connection::read_all(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    std::string out = std::move(buffer_);
    buffer_.clear();
    return out;
}

// Returns true only when the socket is readable and a peek reads zero bytes, meaning the peer
// closed. Pending data or a timeout gives false. The peek leaves any byte in place.
bool Connection::closed(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
}

// Uses a fresh connection for each call, closed when the function returns.
std::optional<Response> fetch(unsigned short port, std::string_view raw, bool head_only) {
    Connection c(port);
    c.send(raw);
    return c.read_response(head_only);
}

std::string request(std::string_view method, std::string_view target, std::string_view extra_headers,
                    std::string_view body) {
    std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n";
    r += extra_headers;
    // Content-Length is added only for a non-empty body, after the extra headers, each of which
    // must end in CRLF.
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

}  // namespace e2e
