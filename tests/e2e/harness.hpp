#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// A temporary working directory for one run of the program, removed afterwards.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the directory, creating its parents.
    void write(const std::string& relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// The content of a file of the source tree, e.g. the deployment's "views/index.tpl".
std::string repo_file(const std::string& relative);

// A port on 127.0.0.1 that was free a moment ago.
unsigned short free_port();

// The text of conf/app.conf that makes the program listen on 127.0.0.1:port, plus extra.
std::string listen_conf(unsigned short port, std::string_view extra = {});

struct Exit {
    int status = -1;  // exit status, or -1 when the program had to be killed
    std::string out;
    std::string err;
};

// Runs the program in dir until it exits (killed after timeout).
Exit run_to_exit(const WorkDir& dir, const std::vector<std::pair<std::string, std::string>>& env = {},
                 std::chrono::seconds timeout = std::chrono::seconds(10));

// How to start the program beyond its working directory.
struct Launch {
    Launch() = default;  // not an aggregate: a braced list of variables still means env
    std::vector<std::pair<std::string, std::string>> env;
    // Words run in front of the program, which follows them as its full path (a
    // spawner such as {"/usr/bin/spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", "9000", "--"}).
    std::vector<std::string> prefix;
    // Reports whether the program is ready; empty: the port accepts connections.
    std::function<bool()> ready;
};

// The program running in dir; stopped when the object goes.
class Server {
public:
    // Starts the program in dir and waits until port accepts connections.
    Server(const WorkDir& dir, unsigned short port,
           const std::vector<std::pair<std::string, std::string>>& env = {});
    // Starts it as launch says and waits until it is ready.
    Server(const WorkDir& dir, unsigned short port, const Launch& launch);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const { return port_; }
    // The process started (the program itself, or the spawner that became it).
    pid_t pid() const { return pid_; }
    // What the program wrote so far.
    std::string out() const;
    std::string err() const;
    // Waits until out() contains text (or the time is up); returns whether it does.
    bool wait_for_out(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Stops the program and returns its exit status (-1 when it was killed).
    int stop();

private:
    const WorkDir& dir_;
    unsigned short port_;
    pid_t pid_ = -1;
};

struct Response {
    int status = 0;
    std::string reason;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // de-chunked
    bool chunked = false;
    // The first value of a header field, matched without case; nothing when absent.
    std::optional<std::string> header(std::string_view name) const;
};

// Reports whether something accepts connections on 127.0.0.1:port.
bool can_connect(unsigned short port);

// One connection to the program, for raw requests.
class Connection {
public:
    explicit Connection(unsigned short port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(std::string_view bytes);
    // Reads one response; head_only for answers to HEAD (no body follows).
    std::optional<Response> read_response(bool head_only = false,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads until the peer closes (or the time is up); returns what arrived.
    std::string read_all(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reports whether the peer has closed the connection (waits up to timeout).
    bool closed(std::chrono::milliseconds timeout = std::chrono::seconds(2));

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string buffer_;
};

// Sends one request on a fresh connection and reads its response.
std::optional<Response> fetch(unsigned short port, std::string_view raw, bool head_only = false);

// A simple request: "METHOD target HTTP/1.1", Host, the extra header lines, then body
// (with its Content-Length when body is not empty).
std::string request(std::string_view method, std::string_view target,
                    std::string_view extra_headers = {}, std::string_view body = {});

}  // namespace e2e
