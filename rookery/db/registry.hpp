#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rookery/db/driver.hpp"

namespace rookery::db {

// The database layer's once-only start-up. Leaves the process-wide driver table empty
// and marks the layer started; later calls return at once. Start-up thread only.
void start_db();

enum class StartState { not_started, running, done };

// Reports where the layer's start-up stands.
StartState db_start_state();

// Enters driver into the process-wide driver table under name. Throws DbError when the
// name is already taken or driver is null; the table is then unchanged. Meant for
// start-up; safe from any thread.
void register_driver(std::string_view name, std::shared_ptr<Driver> driver);

// Returns the driver registered under name (exact comparison), or null. Any thread.
std::shared_ptr<Driver> find_driver(std::string_view name);

// Returns the registered names in sorted order. Any thread.
std::vector<std::string> driver_names();

}  // namespace rookery::db
