/*
 * Runs one worker thread per sender that drains a bounded queue of lines through the send
 * function, and flushes every live sender when the process ends. push enqueues and wakes run; run
 * sends one line at a time outside the lock and signals idle_ when the queue empties, which flush
 * and flush_until wait on. start must come before push, and stop, which the destructor calls,
 * joins the thread.
 */
#include "rookery/log/outputs/background_sender.hpp"

#include <cstdlib>
#include <set>

#include "rookery/log/logger.hpp"
#include "rookery/platform/process_end.hpp"

namespace rookery::log::outputs {
namespace {

std::mutex live_lock;
std::set<BackgroundSender*>* live_senders = nullptr;  // never destroyed: read at exit

void flush_live_senders() {
    // One deadline for all senders, so exit_grace bounds the whole exit rather than each sender.
    const auto deadline = std::chrono::steady_clock::now() + BackgroundSender::exit_grace;
    std::lock_guard guard(live_lock);
    for (BackgroundSender* sender : *live_senders) (void)sender->flush_until(deadline);
}

void register_for_exit(BackgroundSender* sender) {
    std::lock_guard guard(live_lock);
    if (live_senders == nullptr) {
        live_senders = new std::set<BackgroundSender*>();
        // The run operation ends the process by end_process while servers still run;
        // a plain return from main goes through exit. Both must write what is held.
        std::atexit(flush_live_senders);
        platform::at_process_end(flush_live_senders);
    }
    live_senders->insert(sender);
}

void unregister_for_exit(BackgroundSender* sender) {
    std::lock_guard guard(live_lock);
    if (live_senders != nullptr) live_senders->erase(sender);
}

}  // namespace

BackgroundSender::BackgroundSender(std::string kind, std::size_t capacity)
    : kind_(std::move(kind)), capacity_(capacity) {}

BackgroundSender::~BackgroundSender() { stop(); }

void BackgroundSender::start(Send send) {
    send_ = std::move(send);
    thread_ = std::thread([this] { run(); });
    register_for_exit(this);
}

std::optional<std::string> BackgroundSender::push(std::string line) {
    {
        std::lock_guard guard(lock_);
        // Lines pushed before start or after stop are refused.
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
    // The !joinable test lets a sender that was never started return at once.
    idle_.wait(guard, [this] { return (queue_.empty() && !sending_) || !thread_.joinable(); });
}

bool BackgroundSender::flush_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(lock_);
    return idle_.wait_until(
        guard, deadline, [this] { return (queue_.empty() && !sending_) || !thread_.joinable(); });
}

void BackgroundSender::stop() {
    // Unregistered first, so the exit hook never flushes a sender that is being torn down.
    unregister_for_exit(this);
    (void)flush_until(std::chrono::steady_clock::now() + exit_grace);
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        queue_.clear();  // a peer that took no line for so long takes none of these either
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
    idle_.notify_all();
}

void BackgroundSender::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        work_.wait(guard, [this] { return !queue_.empty() || stopping_; });
        // The queue is empty here only when stopping_ is set, so the thread ends.
        if (queue_.empty()) return;
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        sending_ = true;
        // The lock is released while sending, so push never waits for the peer.
        guard.unlock();
        const auto failure = send_(line);
        if (failure) report_write_failure(kind_, *failure);
        guard.lock();
        sending_ = false;
        // Wakes flush waiters once the last queued line has left.
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace rookery::log::outputs
