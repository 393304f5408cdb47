/*
 * Starts pebble and pebble-challtestsrv as child processes for tests, with a configuration written
 * into a temporary directory and pebble's HTTPS certificate taken from the test PKI. The
 * constructor picks loopback ports, writes pebble.json, launches the DNS peer and then pebble, and
 * waits until pebble's ACME and management ports both accept connections. Each child writes its
 * output to its own log file. The destructor terminates and reaps the children. Free functions
 * supply temporary directories, free ports and shell commands.
 */
#include "pebble.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pebble_test {
namespace {

// Used only to poll readiness: true once a TCP connect to the loopback port succeeds.
bool accepts(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Builds null-terminated argv and envp arrays. envp is the inherited environment followed by the
// extra entries.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log_file) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Taken before fork so the child can tell whether its parent died before prctl took effect.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pid == 0) {
        // A test that crashes must not leave its peers running: they die with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // Standard output and error are both appended to log_file. execve does not search PATH, so
        // argv[0] must be a full path. If exec fails, the child exits with 127, and the parent
        // only learns of it through the readiness timeout.
        int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = "/tmp/rookery-acme-XXXXXX";
    // mkdtemp fills in the X's in place, which gives each test a directory of its own.
    path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
    std::error_code ignored;  // a directory left behind in /tmp harms nothing
    std::filesystem::remove_all(path_, ignored);
}

// Binding to port 0 makes the kernel choose a port, which getsockname reads back. The socket is
// closed so the port can be bound again.
unsigned short free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Collects all standard output first, and then throws if the command's exit status is nonzero.
std::string shell(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

Pebble::Pebble(PebbleOptions o) {
    const std::string d = dir_.path();
    acme_port_ = free_port();
    management_port_ = free_port();
    const unsigned short dns_port = free_port();
    const unsigned short closed = free_port();
    // When an option is 0, validation is sent to a port that was only reserved and never listened
    // on.
    const unsigned short http = o.http_port ? o.http_port : closed;
    const unsigned short tls = o.tls_port ? o.tls_port : closed;
    std::ofstream(d + "/pebble.json")
        << "{\"pebble\":{\"listenAddress\":\"127.0.0.1:" << acme_port_
        << "\",\"managementListenAddress\":\"127.0.0.1:" << management_port_
        << "\",\"certificate\":\"" << pki_.file("server_chain.pem") << "\",\"privateKey\":\""
        << pki_.file("server.key") << "\",\"httpPort\":" << http << ",\"tlsPort\":" << tls
        << ",\"ocspResponderURL\":\"\",\"externalAccountBindingRequired\":false"
        << (o.validity_seconds ? ",\"certificateValidityPeriod\":" + std::to_string(o.validity_seconds) : "")
        << "}}";
    const std::string dns = "127.0.0.1:" + std::to_string(dns_port);
    // The DNS peer starts first, because pebble is pointed at it. Only its DNS listener gets an
    // address; the other listener flags get empty values.
    pids_.push_back(spawn({"/usr/bin/pebble-challtestsrv", "-dns01", dns, "-http01", "",
                           "-https01", "", "-tlsalpn01", "", "-management",
                           "127.0.0.1:" + std::to_string(free_port()), "-defaultIPv6", ""},
                          {}, d + "/challtestsrv.log"));
    // The nonce-reject percentage comes from the options.
    pids_.push_back(spawn({"/usr/bin/pebble", "-config", d + "/pebble.json", "-dnsserver", dns},
                          {"PEBBLE_VA_NOSLEEP=1", "PEBBLE_AUTHZREUSE=0",
                           "PEBBLE_WFE_NONCEREJECT=" + std::to_string(o.nonce_reject_percent)},
                          d + "/pebble.log"));
    // Polls every 50 ms for up to 20 seconds. On timeout it throws with pebble's log attached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts(acme_port_) || !accepts(management_port_)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("pebble did not start:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Each child gets SIGTERM and is then waited for, in start order, so no process is left running.
Pebble::~Pebble() {
    for (pid_t pid : pids_) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

std::string Pebble::directory_url() const {
    return "https://127.0.0.1:" + std::to_string(acme_port_) + "/dir";
}

// curl trusts pebble's HTTPS through the test CA. With --fail, an HTTP error makes curl exit
// nonzero, so shell throws.
std::string Pebble::issuing_root_pem() const {
    return shell("curl -sS --fail --cacert " + https_ca_file() + " https://127.0.0.1:" +
                 std::to_string(management_port_) + "/roots/0");
}

std::string Pebble::log() const {
    std::ifstream in(dir_.file("pebble.log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace pebble_test
