/*
 * Carries a drain request between whoever calls begin and the running server: both sides lock the
 * Shutdown's mutex, and a wake registered after begin fires at once.
 */
#include "rookery/http/shutdown.hpp"

namespace rookery::http {

void Shutdown::begin(Duration limit, Duration idle_grace) {
    std::lock_guard lock(mutex_);
    if (asked_) return;
    asked_.emplace(limit, idle_grace);
    // wake runs with the mutex held, so it must not call begin or asked on this same Shutdown.
    if (wake_) wake_();
}

ShutdownWatch::ShutdownWatch(Shutdown* shutdown, std::function<void()> wake) : shutdown_(shutdown) {
    if (!shutdown_) return;
    std::lock_guard lock(shutdown_->mutex_);
    shutdown_->wake_ = std::move(wake);
    if (shutdown_->asked_) shutdown_->wake_();
}

ShutdownWatch::~ShutdownWatch() {
    if (!shutdown_) return;
    std::lock_guard lock(shutdown_->mutex_);
    shutdown_->wake_ = nullptr;
}

std::optional<std::pair<Shutdown::Duration, Shutdown::Duration>> ShutdownWatch::asked() const {
    if (!shutdown_) return std::nullopt;
    std::lock_guard lock(shutdown_->mutex_);
    return shutdown_->asked_;
}

}  // namespace rookery::http
