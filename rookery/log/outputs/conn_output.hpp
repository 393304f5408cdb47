#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rookery/log/output.hpp"
#include "rookery/log/outputs/background_sender.hpp"

namespace rookery::log::outputs {

struct ConnOptions {
    std::string net;   // "tcp", "tcp4", "tcp6", "udp", "udp4", "udp6" or "unix" (stream)
    std::string addr;  // "host:port", "[v6]:port", or a socket path for "unix"
    bool reconnect = false;
    bool reconnect_on_msg = false;
    std::int64_t level = 7;
};

// The "conn" output: writes each line (time header, body, LF) to a network
// connection, opened when the first line is sent. "reconnect" connects afresh
// before the next line once; "reconnectOnMsg" connects before every line and
// closes after it. A connection whose write fails is dropped, so the line after
// it connects again: a peer that went away and came back gets lines again.
//
// Lines leave through a BackgroundSender: resolving, connecting and writing
// one line together may take `timeout` at most, on the sender's thread.
class ConnOutput : public Output {
  public:
    explicit ConnOutput(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~ConnOutput() override;

    std::optional<std::string> apply_options(std::string_view options) override;
    std::optional<std::string> write(std::chrono::system_clock::time_point moment,
                                     std::string_view body, Level level) override;
    void flush() override { sender_.flush(); }
    void close() override { sender_.stop(); }

  private:
    struct Link;  // the connection, used on the sender's thread only

    ConnOptions options_;
    std::unique_ptr<Link> link_;
    BackgroundSender sender_;
};

}  // namespace rookery::log::outputs
