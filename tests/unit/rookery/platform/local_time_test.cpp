#include "rookery/platform/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rookery::platform {
namespace {

// A zone with a fixed offset and none with summer time makes the fields predictable.
class LocalTimeIn : public ::testing::Test {
  protected:
    void use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(LocalTimeIn, FieldsAndOffsetOfTheZone) {
    const std::time_t moment = 1797431907;  // 2026-12-16 14:38:27 UTC
    use("UTC0");
    LocalTime utc = local_time(moment);
    EXPECT_EQ(utc.offset_seconds, 0);
    EXPECT_EQ(utc.tm.tm_hour, 14);
    use("XST-5:30");  // 5 h 30 min east of UTC
    LocalTime east = local_time(moment);
    EXPECT_EQ(east.offset_seconds, 5 * 3600 + 30 * 60);
    EXPECT_EQ(east.tm.tm_hour, 20);
    EXPECT_EQ(east.tm.tm_min, 8);
    EXPECT_EQ(east.tm.tm_mday, 16);
}

}  // namespace
}  // namespace rookery::platform
