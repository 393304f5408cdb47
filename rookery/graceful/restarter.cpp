/*
 * Keeps a process's listening sockets and, on SIGHUP, forks and execs a new copy of the same
 * executable that inherits them as descriptors 3, 4, ... with "-graceful" and "-socketorder" put
 * in front of the old command line. A boost signal_set on its own thread feeds on_signal, which
 * sends SIGHUP to restart, SIGCHLD to reap, and SIGINT or SIGTERM to drain_all. Servers call
 * listener, then serving, then listening, and drained when they end, all under mutex_. In an
 * inherited copy, listening counts servers until it has them all and then sends SIGTERM to its
 * parent. drained counts down to zero, and drain_all closes the listeners and begins every
 * Shutdown.
 */
#include "rookery/graceful/restarter.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "rookery/http/listener.hpp"
#include "rookery/log/logger.hpp"

namespace rookery::graceful {

namespace {

// Descriptors 0 to 2 are the standard streams, so handed-down listeners begin at 3; listener and
// restart must agree on this base.
constexpr int first_inherited_fd = 3;

// Keeps empty pieces between commas ("a,,b" gives a, empty, b), but a trailing comma adds none,
// since the loop stops once text is empty; empty input gives no pieces.
std::vector<std::string> split_order(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        out.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Any number of leading dashes is accepted, as is name=value; a longer word such as "gracefulx"
// does not match.
bool is_graceful_flag(std::string_view word, std::string_view name) {
    while (!word.empty() && word.front() == '-') word.remove_prefix(1);
    return word == name || (word.size() > name.size() && word.substr(0, name.size()) == name &&
                            word[name.size()] == '=');
}

// The running program's file. Read once: a program replaced at that path later (an
// upgrade) is what a restart should start.
std::string executable_path() {
    // When the link cannot be read, exec goes through the link path itself.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/proc/self/exe") : p.string();
}

}  // namespace

// Ours go in front, since flag parsing stops at the first word that is no flag.
std::vector<std::string> restart_command_line(const std::vector<std::string>& old,
                                              const std::string& order) {
    std::vector<std::string> out;
    out.push_back(old.empty() ? std::string() : old.front());
    out.push_back("-graceful");
    out.push_back("-socketorder=" + order);
    bool in_flags = true;
    for (std::size_t i = 1; i < old.size(); ++i) {
        const std::string& word = old[i];
        // Flag scanning ends at "--" or at the first word that is not a dash word of two or more
        // characters, and every word from there is copied unchanged. Example: {prog, -graceful,
        // -socketorder, a, -v, x} with order "b" gives {prog, -graceful, -socketorder=b, -v, x}.
        if (in_flags && (word.size() < 2 || word[0] != '-' || word == "--")) in_flags = false;
        if (in_flags && is_graceful_flag(word, "graceful")) continue;
        if (in_flags && is_graceful_flag(word, "socketorder")) {
            if (word.find('=') == std::string::npos) ++i;  // its value is the next word
            continue;
        }
        out.push_back(word);
    }
    return out;
}

// order_ is built from options_, and signals_ from signals_ioc_, so the header must keep declaring
// each after the member it uses.
Restarter::Restarter(Options options)
    : options_(std::move(options)),
      executable_(executable_path()),
      order_(split_order(options_.socket_order)),
      signals_(signals_ioc_, SIGHUP, SIGINT, SIGTERM) {
    // The first wait is queued before the thread runs the io_context, so run has work and does not
    // return at once.
    signals_.add(SIGCHLD);
    wait_for_signal();
    signal_thread_ = std::thread([this] { signals_ioc_.run(); });
}

Restarter::~Restarter() {
    // join waits for any handler in progress, which may hold mutex_.
    signals_ioc_.stop();
    if (signal_thread_.joinable()) signal_thread_.join();
}

void Restarter::wait_for_signal() {
    signals_.async_wait([this](boost::system::error_code ec, int number) {
        // An error here means the wait was cancelled by stop, which ends the chain of waits.
        if (ec) return;
        on_signal(number);
        wait_for_signal();
    });
}

void Restarter::on_signal(int number) {
    switch (number) {
        case SIGHUP:
            return restart();
        case SIGCHLD:
            return reap();
        default:
            return drain_all();
    }
}

std::optional<std::string> Restarter::listener(const std::string& address,
                                               std::string_view network, int& fd) {
    std::lock_guard lock(mutex_);
    if (options_.inherited) {
        // Without an order, the n-th call takes descriptor 3+n. With an order, the address's
        // position picks it, so calls may come in any order: order "a:1,b:2" and address b:2 give
        // index 1, descriptor 4.
        std::size_t index = listeners_.size();
        if (!order_.empty()) {
            index = 0;
            while (index < order_.size() && order_[index] != address) ++index;
            if (index == order_.size())
                return "graceful: " + address + " is not in the socket order \"" +
                       options_.socket_order + "\"";
        }
        fd = first_inherited_fd + static_cast<int>(index);
        int listening = 0;
        socklen_t size = sizeof listening;
        // This checks that the descriptor is a socket in the listening state, not another file
        // left open at that number.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            return "graceful: descriptor " + std::to_string(fd) +
                   " is not the inherited listening socket of " + address;
        // Another program this process starts must not inherit it by accident.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    } else {
        std::string shown;
        if (auto failure = http::open_listening_socket(address, network, fd, shown)) return failure;
    }
    // restart hands the listeners down in this order and writes the same order into -socketorder.
    listeners_.push_back({address, fd});
    return std::nullopt;
}

http::Shutdown* Restarter::serving() {
    std::lock_guard lock(mutex_);
    ++serving_;
    // unique_ptr keeps each pointer valid as the vector grows; a server that starts after a drain
    // began is told to drain at once.
    http::Shutdown* shutdown = shutdowns_.emplace_back(std::make_unique<http::Shutdown>()).get();
    if (draining_) shutdown->begin(drain_limit, idle_grace);
    return shutdown;
}

void Restarter::listening() {
    std::lock_guard lock(mutex_);
    ++listening_;
    // The process that started this one drains once every listener it handed down is
    // served here again; until then it serves on them itself.
    const std::size_t handed_down = order_.empty() ? 1 : order_.size();
    if (options_.inherited && !told_parent_ && listening_ >= handed_down) {
        told_parent_ = true;
        // Process 1 is never signalled.
        const pid_t parent = ::getppid();
        if (parent > 1) ::kill(parent, SIGTERM);
    }
}

bool Restarter::drained() {
    std::lock_guard lock(mutex_);
    return --serving_ == 0;
}

void Restarter::drain_all() {
    std::lock_guard lock(mutex_);
    // A repeated SIGTERM or SIGINT does nothing.
    if (draining_) return;
    draining_ = true;
    // The new copy, if any, has its own copies: the queue of connections not yet
    // accepted stays with it.
    for (Listening& l : listeners_) {
        ::close(l.fd);
        // restart refuses once draining_ is set, so a closed descriptor is never handed down.
        l.fd = -1;
    }
    for (auto& s : shutdowns_) s->begin(drain_limit, idle_grace);
}

void Restarter::restart() {
    std::lock_guard lock(mutex_);
    if (draining_) return;
    // child_ is cleared only by reap when the copy ends early.
    if (child_ > 0) {
        log::error("graceful restart: process %d is still starting; SIGHUP ignored",
                   static_cast<long>(child_));
        return;
    }
    std::string order;
    for (const Listening& l : listeners_) {
        if (!order.empty()) order.push_back(',');
        order.append(l.address);
    }
    const std::vector<std::string> words = restart_command_line(options_.command_line, order);
    std::vector<char*> argv;
    // argv points into words, which must live until exec; building it before fork keeps allocation
    // out of the child.
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<int> fds;
    for (const Listening& l : listeners_) fds.push_back(l.fd);
    const int count = static_cast<int>(fds.size());

    const pid_t pid = ::fork();
    if (pid < 0) {
        log::error("graceful restart: fork: %s", std::strerror(errno));
        return;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec: another thread may have held
        // a lock at the fork. The listeners go to 3, 4, ... in order; first out of that
        // range, so that moving one does not overwrite another.
        for (int& fd : fds) fd = ::fcntl(fd, F_DUPFD, first_inherited_fd + count);
        for (int i = 0; i < count; ++i) ::dup2(fds[i], first_inherited_fd + i);
        ::close_range(static_cast<unsigned>(first_inherited_fd + count), ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(executable_.c_str(), argv.data());
        // This is reached only if exec fails; _exit skips destructors in the child, and reap
        // reports 127.
        _exit(127);
    }
    child_ = pid;
}

void Restarter::reap() {
    std::lock_guard lock(mutex_);
    if (child_ <= 0) return;
    int status = 0;
    // WNOHANG returns 0 when the SIGCHLD came from another child, leaving child_ set.
    if (::waitpid(child_, &status, WNOHANG) != child_) return;
    // A death by signal is shown as 128 plus the signal's number.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    log::error("graceful restart: process %d ended with status %d before it served; serving goes on",
               static_cast<long>(child_), code);
    child_ = 0;
}

}  // namespace rookery::graceful
