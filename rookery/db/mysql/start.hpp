#pragma once

#include "rookery/db/registry.hpp"

namespace rookery::db::mysql {

// The MySQL driver's once-only start-up: starts the database layer, then registers one
// MysqlDriver under "mysql". Opens nothing and writes nothing. Start-up thread only;
// throws DbError when some other driver already holds the name "mysql".
void start();

// Reports where the driver's start-up stands.
StartState start_state();

}  // namespace rookery::db::mysql
