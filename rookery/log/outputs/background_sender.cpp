#include "rookery/log/outputs/background_sender.hpp"

#include "rookery/log/logger.hpp"

namespace rookery::log::outputs {

BackgroundSender::BackgroundSender(std::string kind, std::size_t capacity)
    : kind_(std::move(kind)), capacity_(capacity) {}

BackgroundSender::~BackgroundSender() { stop(); }

void BackgroundSender::start(Send send) {
    send_ = std::move(send);
    thread_ = std::thread([this] { run(); });
}

std::optional<std::string> BackgroundSender::push(std::string line) {
    {
        std::lock_guard guard(lock_);
        if (!thread_.joinable() || stopping_) return "the output is closed; line dropped";
        if (queue_.size() >= capacity_)
            return "the queue of " + std::to_string(capacity_) +
                   " lines waiting for the peer is full; line dropped";
        queue_.push_back(std::move(line));
    }
    work_.notify_one();
    return std::nullopt;
}

void BackgroundSender::flush() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return (queue_.empty() && !sending_) || !thread_.joinable(); });
}

void BackgroundSender::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
    idle_.notify_all();
}

void BackgroundSender::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        work_.wait(guard, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        sending_ = true;
        guard.unlock();
        const auto failure = send_(line);
        if (failure) report_write_failure(kind_, *failure);
        guard.lock();
        sending_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace rookery::log::outputs
