/*
 * Runs the MySQL driver's start-up to completion at most once, recording its progress in a
 * file-local state.
 */
#include "rookery/db/mysql/start.hpp"

#include <memory>

#include "rookery/db/mysql/mysql_driver.hpp"

namespace rookery::db::mysql {
namespace {

StartState state = StartState::not_started;

}  // namespace

// A throw leaves the state at running, so a later call runs both steps again.
void start() {
    if (state == StartState::done) return;
    state = StartState::running;
    start_db();
    register_driver("mysql", std::make_shared<MysqlDriver>());
    state = StartState::done;
}

StartState start_state() { return state; }

}  // namespace rookery::db::mysql
