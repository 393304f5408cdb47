#include "rookery/db/registry.hpp"

#include <map>
#include <mutex>

namespace rookery::db {
namespace {

// Start-up fills the table before the server exists, but lookups may come from request
// tasks later, so the table keeps its own lock rather than relying on that order.
struct DriverTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Driver>, std::less<>> drivers;
};

DriverTable table;
StartState state = StartState::not_started;

}  // namespace

void start_db() {
    if (state == StartState::done) return;
    state = StartState::running;
    // The table starts empty by construction; nothing else to prepare.
    state = StartState::done;
}

StartState db_start_state() { return state; }

void register_driver(std::string_view name, std::shared_ptr<Driver> driver) {
    if (!driver) throw DbError("db: register driver \"" + std::string(name) + "\" is null");
    std::lock_guard lock(table.mutex);
    if (table.drivers.contains(name))
        throw DbError("db: register called twice for driver \"" + std::string(name) + "\"");
    table.drivers.emplace(std::string(name), std::move(driver));
}

std::shared_ptr<Driver> find_driver(std::string_view name) {
    std::lock_guard lock(table.mutex);
    auto const found = table.drivers.find(name);
    return found == table.drivers.end() ? nullptr : found->second;
}

std::vector<std::string> driver_names() {
    std::lock_guard lock(table.mutex);
    std::vector<std::string> names;
    for (auto const& [name, driver] : table.drivers) names.push_back(name);
    return names;
}

}  // namespace rookery::db
