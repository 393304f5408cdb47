#include "rookery/db/mysql/start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "rookery/db/mysql/mysql_driver.hpp"

namespace rookery::db::mysql {
namespace {

// Each test runs in a process of its own (ctest), so nothing has loaded the library yet.
bool client_library_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libmariadb") != std::string::npos) return true;
    return false;
}

TEST(MysqlStart, RegistersOnceUnderMysqlWhenCalledThreeTimes) {
    EXPECT_EQ(start_state(), StartState::not_started);
    start();
    start();
    start();
    EXPECT_EQ(start_state(), StartState::done);
    EXPECT_EQ(db_start_state(), StartState::done);
    // Registering needs no client library: the program links none, and nothing loads it.
    EXPECT_FALSE(client_library_loaded());

    auto const names = driver_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "mysql"), 1);
    EXPECT_NE(dynamic_cast<MysqlDriver*>(find_driver("mysql").get()), nullptr);

    // Another driver under the same name is refused: the start-up registered its own.
    try {
        register_driver("mysql", std::make_shared<MysqlDriver>());
        ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "db: register called twice for driver \"mysql\"");
    }
}

}  // namespace
}  // namespace rookery::db::mysql
