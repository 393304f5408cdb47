/*
 * Checks the driver registry: start_db moves its state from not_started to done, and
 * register_driver and find_driver store and look up shared driver pointers by exact name. Each
 * test registers under a name of its own.
 */
#include "rookery/db/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace rookery::db {
namespace {

// A driver whose open always throws, so it can be registered without any working backend.
class NullDriver : public Driver {
  public:
    std::unique_ptr<Connection> open(std::string_view) override {
        throw DbError("null driver opens nothing");
    }
};

// The first check expects start_db not to have run yet in this process; after it, no driver is
// registered, so even "mysql" is absent.
TEST(Registry, StartsEmptyAndOnce) {
    EXPECT_EQ(db_start_state(), StartState::not_started);
    start_db();
    EXPECT_EQ(db_start_state(), StartState::done);
    start_db();
    EXPECT_EQ(db_start_state(), StartState::done);
    EXPECT_TRUE(driver_names().empty());
    EXPECT_EQ(find_driver("mysql"), nullptr);
}

TEST(Registry, FindsWhatWasRegisteredByExactName) {
    auto const driver = std::make_shared<NullDriver>();
    register_driver("registry-find", driver);
    EXPECT_EQ(find_driver("registry-find"), driver);
    EXPECT_EQ(find_driver("Registry-Find"), nullptr);
    EXPECT_EQ(find_driver("registry"), nullptr);
}

// A second registration under a taken name throws, leaves the first pointer in place, and the name
// is listed only once.
TEST(Registry, DuplicateNameIsRefusedAndKeepsTheFirst) {
    auto const first = std::make_shared<NullDriver>();
    register_driver("registry-twice", first);
    try {
        register_driver("registry-twice", std::make_shared<NullDriver>());
        ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "db: register called twice for driver \"registry-twice\"");
    }
    EXPECT_EQ(find_driver("registry-twice"), first);
    auto const names = driver_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "registry-twice"), 1);
}

TEST(Registry, NullDriverIsRefused) {
    try {
        // A null pointer is refused with a message naming the driver, and nothing is stored under
        // that name.
        register_driver("registry-null", nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "db: register driver \"registry-null\" is null");
    }
    EXPECT_EQ(find_driver("registry-null"), nullptr);
}

}  // namespace
}  // namespace rookery::db
