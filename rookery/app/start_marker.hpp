#pragma once

namespace rookery::app {

// The three-state marker of a module's once-only start-up. Start-up runs on one
// thread before any other exists, so the marker needs no atomics; "running" is
// only ever seen by a dependency cycle, which the module graph does not have.
class StartMarker {
public:
    enum class State { not_started, running, done };

    // Runs start() unless the marker is done; start() calls the start-ups the module
    // depends on and then does the module's own work.
    template <class F>
    void run_once(F&& start) {
        if (state_ == State::done) return;
        state_ = State::running;
        start();
        state_ = State::done;
    }
    State state() const { return state_; }

private:
    State state_ = State::not_started;
};

}  // namespace rookery::app
