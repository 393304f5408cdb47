// Graceful restart: SIGHUP hands the listening socket to a new copy of the program
// while clients keep asking; SIGTERM drains and stops.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "harness.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Writes the given config and copies two view templates from the source tree into the work
// directory.
void write_program(const WorkDir& dir, const std::string& conf) {
    dir.write("conf/app.conf", conf);
    for (const char* f : {"views/index.tpl", "views/getusercontroller/get.tpl"}) dir.write(f, repo_file(f));
}

// The socket inode of the listener on 127.0.0.1:port, from the kernel's table.
std::string listening_inode(unsigned short port) {
    // The first line of /proc/net/tcp is a column header, skipped by this getline.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    char want[16];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        // Returns the tenth column, the inode. An empty result means no listener was found.
        if (local == want && state == "0A") return inode;
    }
    return {};
}

// The processes that hold the listening socket of port.
std::set<pid_t> pids_behind(unsigned short port) {
    std::set<pid_t> pids;
    const std::string inode = listening_inode(port);
    if (inode.empty()) return pids;
    const std::string target = "socket:[" + inode + "]";
    // Scans the fd directory of every numeric /proc entry for a link naming the socket. The
    // error_code on each fd directory makes processes that are unreadable or already gone yield
    // nothing instead of throwing.
    for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
        const std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", ec)) {
            std::error_code rec;
            // When read_symlink fails, rec is set and the path is empty, so it never equals
            // target.
            if (std::filesystem::read_symlink(fd.path(), rec).string() == target) {
                pids.insert(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return pids;
}

// Waits until one process, other than before, holds the listener; returns it (or -1).
pid_t wait_for_new_pid(unsigned short port, pid_t before) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::set<pid_t> pids = pids_behind(port);
        // Succeeds only when exactly one process holds the listener and it is not before. While
        // the old and new copies both hold the socket, the set has two entries and the wait goes
        // on.
        if (pids.size() == 1 && *pids.begin() != before) return *pids.begin();
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Reports whether pid has ended, with its exit status (-1 when killed) when it is a
// child of this process. The child is left for its owner to reap: the harness reaps
// the first process, and the test's end the others.
bool ended(pid_t pid, std::chrono::milliseconds within, int* status = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT looks at the exit without reaping, so the process stays waitable for its owner.
        // The si_pid check is needed because, with WNOHANG and no ended child, waitid returns 0
        // and leaves si_pid at 0.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            if (status) *status = info.si_code == CLD_EXITED ? info.si_status : -1;
            return true;
        }
        // This runs after waitid because an unreaped child that has ended still answers signal 0.
        if (::kill(pid, 0) != 0) return true;  // gone, and no child of this process
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Clients that keep asking for /hello until stopped: some on kept connections, some
// with a new connection per request. Every request that gets no complete, right
// answer counts as failed.
class ClientLoop {
public:
    explicit ClientLoop(unsigned short port) {
        // Threads 0 and 2 keep their connection. Threads 1 and 3 send Connection: close and
        // reconnect for each request.
        for (int i = 0; i < 4; ++i)
            threads_.emplace_back([this, port, kept = i % 2 == 0] { run(port, kept); });
    }
    ~ClientLoop() { stop(); }
    void stop() {
        // Each thread checks stop_ before every request, so stop returns once each one finishes
        // its current exchange. Calling it again, as the destructor does, joins nothing more.
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    int answered() const { return answered_; }
    int failed() const { return failed_; }

private:
    void run(unsigned short port, bool kept) {
        // The 40-second bound ends a thread even if stop is never called.
        const auto bound = std::chrono::steady_clock::now() + 40s;
        std::optional<Connection> c;
        while (!stop_ && std::chrono::steady_clock::now() < bound) {
            try {
                if (!c) c.emplace(port);
                c->send(request("GET", "/hello", kept ? "" : "Connection: close\r\n"));
                auto r = c->read_response();
                // A missing, incomplete or wrong answer drops the connection, so the next request
                // starts on a fresh one.
                if (!r || r->status != 200 || r->body != "hello go") {
                    ++failed_;
                    c.reset();
                    continue;
                }
                ++answered_;
                // A kept connection is also dropped when the server answers with Connection:
                // close.
                if (!kept || r->header("Connection") == "close") c.reset();
            } catch (const std::exception&) {
                ++failed_;
                c.reset();
            }
        }
    }
    std::atomic<bool> stop_{false};
    // These are atomic because four threads count at once while the test reads the totals.
    std::atomic<int> answered_{0}, failed_{0};
    std::vector<std::thread> threads_;
};

TEST(GracefulRestart, TwoRestartsUnderLoadLoseNoRequest) {
    // The new copies outlive the processes that start them: they become this test's
    // children, so that it can wait for them and end the last one.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    WorkDir dir;
    const unsigned short port = free_port();
    write_program(dir, listen_conf(port, "Graceful = true\n"));
    Server first(dir, port);
    ClientLoop clients(port);
    // Lets the clients get going before the first restart.
    std::this_thread::sleep_for(300ms);

    pid_t current = first.pid();
    // Before any restart, the only holder of the listener is the first process.
    ASSERT_EQ(pids_behind(port), std::set<pid_t>{current});
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        // SIGHUP makes a new copy take over the listener. The wait ends only once the new pid is
        // the sole holder.
        ASSERT_EQ(::kill(current, SIGHUP), 0);
        const pid_t next = wait_for_new_pid(port, current);
        ASSERT_GT(next, 0) << first.out();
        EXPECT_TRUE(ended(current, 15s)) << "the old process drains and ends";
        current = next;
        std::this_thread::sleep_for(300ms);  // the new one serves a while under load
    }
    // Read before stop, so the number counts only answers given while the restarts ran.
    const int before_stop = clients.answered();
    clients.stop();
    EXPECT_EQ(clients.failed(), 0) << "of " << clients.answered();
    // More than 100 answers shows that the clients really loaded the server during the restarts.
    EXPECT_GT(before_stop, 100);

    ASSERT_EQ(::kill(current, SIGTERM), 0);
    int status = -1;
    EXPECT_TRUE(ended(current, 15s, &status));
    // ended reports -1 for a process that was killed, so 0 here requires a normal exit with status
    // 0 after SIGTERM.
    EXPECT_EQ(status, 0);
    const std::string out = first.out();
    EXPECT_EQ(out.find("Running on"), std::string::npos) << "graceful servers log no start line";
    EXPECT_EQ(out.find("[C]"), std::string::npos) << out;
}

TEST(GracefulRestart, TermAndIntFinishTheRequestInProgressAndCloseIdleConnections) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        WorkDir dir;
        const unsigned short port = free_port();
        write_program(dir, listen_conf(port, "Graceful = true\n"));
        Server program(dir, port);

        // The idle connection has finished one exchange and stays open. The slow one sends its
        // head and 4 of its 8 body bytes, so a request is in progress when the signal arrives.
        Connection idle(port);
        idle.send(request("GET", "/hello"));
        ASSERT_TRUE(idle.read_response());
        Connection slow(port);
        slow.send("POST /getuser HTTP/1.1\r\nHost: x\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 8\r\n\r\ndata");
        std::this_thread::sleep_for(100ms);

        ASSERT_EQ(::kill(program.pid(), signal_number), 0);
        std::this_thread::sleep_for(200ms);
        // After the signal no new connection is accepted, while the slow request still waits for
        // the rest of its body.
        EXPECT_FALSE(can_connect(port)) << "no more accepting";
        // The last 4 bytes complete the 8-byte body "data=abc".
        slow.send("=abc");
        auto answer = slow.read_response();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "you request pos data is abc");
        // The answer to the request in progress carries Connection: close, because the process is
        // draining.
        EXPECT_EQ(answer->header("Connection"), "close");
        EXPECT_TRUE(idle.closed(3s)) << "an idle kept connection is closed after its grace";
        int status = -1;
        EXPECT_TRUE(ended(program.pid(), 5s, &status));
        EXPECT_EQ(status, 0) << "the drained process ends with status 0";
    }
}

TEST(GracefulRestart, NewCopyThatCannotStartLeavesTheOldOneServing) {
    WorkDir dir;
    const unsigned short port = free_port();
    write_program(dir, listen_conf(port, "Graceful = true\n"));
    Server program(dir, port);
    // Overwrites the config with text that cannot be parsed, so the copy started by SIGHUP cannot
    // start, and the old process has to log that and keep the listener.
    dir.write("conf/app.conf", "[unterminated\n");
    ASSERT_EQ(::kill(program.pid(), SIGHUP), 0);
    ASSERT_TRUE(program.wait_for_out("before it served; serving goes on", 10s)) << program.out();
    EXPECT_NE(program.out().find("ended with status 2"), std::string::npos) << program.out();
    // The original pid is still the only holder of the listener.
    EXPECT_EQ(pids_behind(port), std::set<pid_t>{program.pid()});
    auto r = fetch(port, request("GET", "/hello"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello go");
}

TEST(GracefulRestart, ListenFailureLineCarriesTheProcessNumber) {
    // The holder binds the port first, without Graceful, so the graceful program's listen fails
    // with "address in use".
    const unsigned short port = free_port();
    WorkDir holder_dir;
    write_program(holder_dir, listen_conf(port));
    Server holder(holder_dir, port);
    WorkDir dir;
    write_program(dir, listen_conf(port, "Graceful = true\n"));
    Exit e = run_to_exit(dir);
    // The bind failure still ends the run with status 0. The log line carries the process number
    // right after the fixed error text.
    EXPECT_EQ(e.status, 0);
    const std::string line = "ListenAndServe:  listen tcp 127.0.0.1:" + std::to_string(port) +
                             ": bind: address already in use ";
    const std::size_t at = e.out.find(line);
    ASSERT_NE(at, std::string::npos) << e.out;
    // The number is the text from the end of the fixed line up to the next newline. It must be
    // non-empty and all digits.
    const std::string pid = e.out.substr(at + line.size(), e.out.find('\n', at) - at - line.size());
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
}

}  // namespace
