#pragma once
#include <memory>
#include <string_view>

#include "rookery/db/driver.hpp"

namespace rookery::db::mysql {

// The MySQL client driver, on the MariaDB client library. open() takes the DSN form of
// dsn.hpp and always connects over TCP, also for the host "localhost". Thread-safe:
// each open() makes an independent connection.
class MysqlDriver : public Driver {
  public:
    // Throws DbError when the DSN does not parse or the connection fails; the text
    // names the address ("host:port") and carries the client library's message.
    std::unique_ptr<Connection> open(std::string_view dsn) override;
};

}  // namespace rookery::db::mysql
