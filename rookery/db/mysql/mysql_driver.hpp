#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rookery/db/driver.hpp"

namespace rookery::db::mysql {

struct ClientLibrary;

// The MySQL client driver, on the MariaDB client library, which it loads when the first
// connection is opened (libmariadb.so.3 on Linux, libmariadb.dll on Windows), so that
// registering the driver needs no client library at all. open() takes the DSN form of
// dsn.hpp and always connects over TCP, also for the host "localhost". Thread-safe:
// each open() makes an independent connection.
class MysqlDriver : public Driver {
  public:
    // library: the client library's file name; the platform's default when empty.
    explicit MysqlDriver(std::string library = {});
    ~MysqlDriver() override;

    // Throws DbError when the DSN does not parse, the client library cannot be loaded
    // (its name and the platform's text; the next open() tries again) or the connection
    // fails; the text names the address ("host:port") and carries the client library's
    // message.
    std::unique_ptr<Connection> open(std::string_view dsn) override;

  private:
    const ClientLibrary& client();

    std::string library_name_;
    std::mutex mutex_;
    // Kept for the life of the process once loaded: connections use its functions.
    const ClientLibrary* client_ = nullptr;
};

}  // namespace rookery::db::mysql
