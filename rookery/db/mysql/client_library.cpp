/*
 * Loads the MariaDB client library at run time, resolves the fifteen functions the driver calls
 * into a ClientLibrary, then runs the library's global set-up. process_client_library keeps one
 * loaded library per file name for the whole process and serialises loading behind a mutex.
 */
#include "rookery/db/mysql/client_library.hpp"

#include <map>
#include <mutex>

#include "rookery/db/driver.hpp"

namespace rookery::db::mysql {
namespace {

// Function is deduced from the field passed as out, so the found address is cast to exactly that
// field's pointer type.
template <typename Function>
void find(const ClientLibrary& c, const std::string& name, const char* symbol, Function& out) {
    void* address = c.library->symbol(symbol);
    if (address == nullptr)
        throw DbError("mysql: cannot load the client library " + name + ": it lacks " + symbol);
    out = reinterpret_cast<Function>(address);
}

}  // namespace

// The steps run in order: load, find every symbol, then set up. The global set-up runs only when
// all functions were found; any failure throws and frees what was built.
std::unique_ptr<ClientLibrary> load_client_library(const std::string& name) {
    auto c = std::make_unique<ClientLibrary>();
    std::string error;
    c->library = SharedLibrary::load(name, error);
    if (!c->library) throw DbError("mysql: cannot load the client library " + name + ": " + error);
    find(*c, name, "mysql_server_init", c->server_init);
    find(*c, name, "mysql_init", c->init);
    find(*c, name, "mysql_optionsv", c->optionsv);
    find(*c, name, "mysql_real_connect", c->real_connect);
    find(*c, name, "mysql_close", c->close);
    find(*c, name, "mysql_error", c->error);
    find(*c, name, "mysql_real_query", c->real_query);
    find(*c, name, "mysql_store_result", c->store_result);
    find(*c, name, "mysql_field_count", c->field_count);
    find(*c, name, "mysql_affected_rows", c->affected_rows);
    find(*c, name, "mysql_num_fields", c->num_fields);
    find(*c, name, "mysql_fetch_fields", c->fetch_fields);
    find(*c, name, "mysql_fetch_row", c->fetch_row);
    find(*c, name, "mysql_fetch_lengths", c->fetch_lengths);
    find(*c, name, "mysql_free_result", c->free_result);
    // The global set-up is not thread-safe, and mysql_init would run it implicitly on the
    // first connection; the caller runs this once, before any connection.
    if (c->server_init(0, nullptr, nullptr) != 0)
        throw DbError("mysql: cannot initialise the client library " + name);
    return c;
}

// Lookup and insertion happen under the lock, so two threads asking for the same name load it only
// once.
const ClientLibrary& process_client_library(const std::string& name) {
    static std::mutex mutex;
    // Never destroyed: a connection still open at exit keeps using its library.
    static auto* loaded = new std::map<std::string, std::unique_ptr<ClientLibrary>>;
    std::lock_guard lock(mutex);
    auto it = loaded->find(name);
    // load_client_library runs before emplace. If it throws, the map stays unchanged, and the next
    // call for that name tries again.
    if (it == loaded->end()) it = loaded->emplace(name, load_client_library(name)).first;
    return *it->second;
}

}  // namespace rookery::db::mysql
