#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rookery::db {

// A failure of the database layer or of a driver: a refused registration, a DSN that
// does not parse, a connection that cannot be opened, a query the server rejects.
// The text never holds a password.
class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a query gives back: the column names and the rows in text form, as the server
// sent them. A NULL field is an empty optional, so it stays apart from the empty text.
struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
    // Rows changed by a statement that yields no result set; 0 for one that does.
    std::uint64_t affected_rows = 0;
};

// One open connection to a database server. Not thread-safe: one task uses it at a
// time. Closing happens in the destructor.
class Connection {
  public:
    virtual ~Connection() = default;

    // Runs one statement, given as complete SQL text, and waits for its result. The
    // text goes to the server as it is: callers never splice outside input into it.
    // Throws DbError with the server's message.
    virtual QueryResult query(std::string_view sql) = 0;
};

// A database client driver, registered with the layer by name (registry.hpp). Shared by
// every task: open() may be called from many tasks at once.
class Driver {
  public:
    virtual ~Driver() = default;

    // Opens a connection described by dsn, in the driver's own DSN form. Throws DbError
    // naming the fault (a malformed dsn, an unreachable server, refused credentials).
    virtual std::unique_ptr<Connection> open(std::string_view dsn) = 0;
};

}  // namespace rookery::db
