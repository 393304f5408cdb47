/*
 * Runs nginx as a child process with a configuration written into the object's own work directory,
 * and blocks until nginx accepts connections on the loopback port. The constructor builds the
 * configuration, forks and execs nginx, then polls the port. It throws with the error log if nginx
 * exits first or ten seconds pass. The destructor sends SIGTERM and reaps the child, so nginx
 * lives exactly as long as the object.
 */
#include "nginx.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

Nginx::Nginx(unsigned short port, std::string_view upstream, std::string_view location) {
    const std::string d = dir_.path().string();
    // Started by root, nginx's workers would be another user, who may not reach the
    // program's Unix socket in the test's private directory.
    std::string conf = ::geteuid() == 0 ? "user root;\n" : "";
    // daemon off keeps the nginx master in the forked child itself, so pid_ is the process that
    // kill and waitpid reach later.
    conf += "worker_processes 1;\ndaemon off;\npid " + d + "/nginx.pid;\nerror_log " + d +
                       "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n"
                       "    access_log off;\n";
    // The temporary paths, like the pid file and the error log, are placed inside the work
    // directory, so everything nginx writes stays there.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += "    " + std::string(temp) + "_temp_path " + d + "/" + temp + ";\n";
    conf += "    upstream app {\n        " + std::string(upstream) +
            "\n        keepalive 8;\n    }\n    server {\n        listen 127.0.0.1:" +
            std::to_string(port) + ";\n        location / {\n" + std::string(location) +
            "\n        }\n    }\n}\n";
    dir_.write("nginx.conf", conf);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::execl("/usr/sbin/nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(),
                static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit ends the child without running the parent's cleanup,
        // and the parent then sees it end in the polling loop.
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!can_connect(port)) {
        int status = 0;
        // WNOHANG checks for an early exit without blocking the poll; setting pid_ to -1 then
        // marks that no child is left to signal.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx ended before it listened: " + error_log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("nginx did not listen in time: " + error_log());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Nginx::~Nginx() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string Nginx::error_log() const {
    std::ifstream in(dir_.path() / "error.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string fastcgi_location() {
    return "            include /etc/nginx/fastcgi_params;\n"
           "            fastcgi_keep_conn on;\n"
           "            fastcgi_pass app;";
}

}  // namespace e2e
