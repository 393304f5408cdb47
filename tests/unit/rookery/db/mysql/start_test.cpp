#include "rookery/db/mysql/start.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "rookery/db/mysql/mysql_driver.hpp"

namespace rookery::db::mysql {
namespace {

TEST(MysqlStart, RegistersOnceUnderMysqlWhenCalledThreeTimes) {
    EXPECT_EQ(start_state(), StartState::not_started);
    start();
    start();
    start();
    EXPECT_EQ(start_state(), StartState::done);
    EXPECT_EQ(db_start_state(), StartState::done);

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
