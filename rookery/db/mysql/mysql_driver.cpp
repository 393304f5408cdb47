#include "rookery/db/mysql/mysql_driver.hpp"

#include <mysql.h>

#include <mutex>
#include <string>

#include "rookery/db/mysql/dsn.hpp"

namespace rookery::db::mysql {
namespace {

// The client library's global set-up is not thread-safe, and mysql_init would run it
// implicitly on the first connection; doing it once here keeps concurrent opens safe.
// It is left until the first open so that start-up touches nothing of the library.
void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0)
            throw DbError("mysql: cannot initialise the client library");
    });
}

class MysqlConnection : public Connection {
  public:
    explicit MysqlConnection(MYSQL* handle) : handle_(handle) {}
    ~MysqlConnection() override { mysql_close(handle_); }
    MysqlConnection(const MysqlConnection&) = delete;
    MysqlConnection& operator=(const MysqlConnection&) = delete;

    QueryResult query(std::string_view sql) override {
        if (mysql_real_query(handle_, sql.data(), sql.size()) != 0) throw_last_error();
        QueryResult result;
        MYSQL_RES* const rows = mysql_store_result(handle_);
        if (rows == nullptr) {
            // No result set is normal for a statement such as UPDATE; an error shows
            // only in the field count.
            if (mysql_field_count(handle_) != 0) throw_last_error();
            result.affected_rows = mysql_affected_rows(handle_);
            return result;
        }
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> owner(rows, mysql_free_result);
        unsigned const width = mysql_num_fields(rows);
        MYSQL_FIELD const* const fields = mysql_fetch_fields(rows);
        for (unsigned i = 0; i < width; ++i) result.columns.emplace_back(fields[i].name);
        while (MYSQL_ROW row = mysql_fetch_row(rows)) {
            unsigned long const* const lengths = mysql_fetch_lengths(rows);
            auto& out = result.rows.emplace_back();
            for (unsigned i = 0; i < width; ++i) {
                if (row[i] == nullptr)
                    out.emplace_back(std::nullopt);
                else
                    out.emplace_back(std::string(row[i], lengths[i]));
            }
        }
        return result;
    }

  private:
    [[noreturn]] void throw_last_error() {
        throw DbError("mysql: query failed: " + std::string(mysql_error(handle_)));
    }

    MYSQL* handle_;
};

}  // namespace

std::unique_ptr<Connection> MysqlDriver::open(std::string_view text) {
    Dsn const dsn = parse_dsn(text);
    init_library_once();
    MYSQL* const handle = mysql_init(nullptr);
    if (handle == nullptr) throw DbError("mysql: out of memory for a connection");
    std::unique_ptr<MYSQL, decltype(&mysql_close)> owner(handle, mysql_close);

    // The DSN names TCP; without this the library takes "localhost" as a Unix socket.
    unsigned int const protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server that never answers must not hold the caller for ever.
    unsigned int const timeout_seconds = 10;
    mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout_seconds);

    if (mysql_real_connect(handle, dsn.host.c_str(), dsn.user.c_str(), dsn.password.c_str(),
                           dsn.dbname.empty() ? nullptr : dsn.dbname.c_str(), dsn.port, nullptr,
                           0) == nullptr) {
        throw DbError("mysql: cannot connect to " + dsn.address() + ": " +
                      std::string(mysql_error(handle)));
    }
    owner.release();
    return std::make_unique<MysqlConnection>(handle);
}

}  // namespace rookery::db::mysql
