/*
 * open() parses the DSN, fetches the process-wide client library, sets a handle to TCP, utf8mb4
 * and a 10-second connect timeout, then connects. The MysqlConnection returned owns the handle and
 * closes it in its destructor. It runs each query by storing the whole result set and copying it
 * into a QueryResult. Its reference to the ClientLibrary stays valid because
 * process_client_library never frees the library.
 */
#include "rookery/db/mysql/mysql_driver.hpp"

#include <string>

#include "rookery/db/mysql/client_library.hpp"
#include "rookery/db/mysql/dsn.hpp"

namespace rookery::db::mysql {
namespace {

class MysqlConnection : public Connection {
  public:
    // Copying is deleted because two copies would close the same handle twice.
    MysqlConnection(const ClientLibrary& c, MYSQL* handle) : c_(c), handle_(handle) {}
    ~MysqlConnection() override { c_.close(handle_); }
    MysqlConnection(const MysqlConnection&) = delete;
    MysqlConnection& operator=(const MysqlConnection&) = delete;

    QueryResult query(std::string_view sql) override {
        // The explicit length means sql needs no terminating zero and may hold zero bytes.
        if (c_.real_query(handle_, sql.data(), sql.size()) != 0) throw_last_error();
        QueryResult result;
        MYSQL_RES* const rows = c_.store_result(handle_);
        if (rows == nullptr) {
            // No result set is normal for a statement such as UPDATE; an error shows
            // only in the field count.
            if (c_.field_count(handle_) != 0) throw_last_error();
            result.affected_rows = c_.affected_rows(handle_);
            return result;
        }
        // free_result as the deleter frees the result on every exit, including a throw while
        // copying rows.
        std::unique_ptr<MYSQL_RES, decltype(c_.free_result)> owner(rows, c_.free_result);
        unsigned const width = c_.num_fields(rows);
        MYSQL_FIELD const* const fields = c_.fetch_fields(rows);
        for (unsigned i = 0; i < width; ++i) result.columns.emplace_back(fields[i].name);
        // fetch_row gives null after the last row. The lengths let fields holding zero bytes be
        // copied whole.
        while (MYSQL_ROW row = c_.fetch_row(rows)) {
            unsigned long const* const lengths = c_.fetch_lengths(rows);
            auto& out = result.rows.emplace_back();
            for (unsigned i = 0; i < width; ++i) {
                // A null field pointer is SQL NULL, kept apart from empty text.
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
        throw DbError("mysql: query failed: " + std::string(c_.error(handle_)));
    }

    const ClientLibrary& c_;
    MYSQL* handle_;
};

}  // namespace

// An empty name picks the platform's default_client_library.
MysqlDriver::MysqlDriver(std::string library)
    : library_name_(library.empty() ? default_client_library : std::move(library)) {}

MysqlDriver::~MysqlDriver() = default;

// Only the first successful call per driver reaches process_client_library. If it throws, client_
// stays null and the next open() tries again.
const ClientLibrary& MysqlDriver::client() {
    std::lock_guard lock(mutex_);
    if (client_ == nullptr) client_ = &process_client_library(library_name_);
    return *client_;
}

std::unique_ptr<Connection> MysqlDriver::open(std::string_view text) {
    // The DSN is parsed before the library is touched, so a malformed DSN fails without loading
    // anything.
    Dsn const dsn = parse_dsn(text);
    const ClientLibrary& c = client();
    MYSQL* const handle = c.init(nullptr);
    if (handle == nullptr) throw DbError("mysql: out of memory for a connection");
    // owner closes the handle if connecting fails. It is released only once MysqlConnection takes
    // the handle over.
    std::unique_ptr<MYSQL, decltype(c.close)> owner(handle, c.close);

    // The DSN names TCP; without this the library takes "localhost" as a Unix socket.
    unsigned int const protocol = MYSQL_PROTOCOL_TCP;
    c.optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    c.optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server that never answers must not hold the caller for ever.
    unsigned int const timeout_seconds = 10;
    c.optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout_seconds);

    if (c.real_connect(handle, dsn.host.c_str(), dsn.user.c_str(), dsn.password.c_str(),
                       dsn.dbname.empty() ? nullptr : dsn.dbname.c_str(), dsn.port, nullptr,
                       0) == nullptr) {
        // The message names dsn.address(), which leaves out user and password.
        throw DbError("mysql: cannot connect to " + dsn.address() + ": " +
                      std::string(c.error(handle)));
    }
    owner.release();
    return std::make_unique<MysqlConnection>(c, handle);
}

}  // namespace rookery::db::mysql
