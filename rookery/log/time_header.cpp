#include "rookery/log/time_header.hpp"

#include "rookery/platform/local_time.hpp"

#include <cstdint>

namespace rookery::log {
namespace {

// Digit tables: each value maps to its digits without any division at
// formatting time beyond picking the entry.
struct DigitTables {
    char two[100][2];
    char three[1000][3];
    constexpr DigitTables() : two{}, three{} {
        for (int i = 0; i < 100; ++i) {
            two[i][0] = static_cast<char>('0' + i / 10);
            two[i][1] = static_cast<char>('0' + i % 10);
        }
        for (int i = 0; i < 1000; ++i) {
            three[i][0] = static_cast<char>('0' + i / 100);
            three[i][1] = static_cast<char>('0' + i / 10 % 10);
            three[i][2] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitTables digits;

void put2(char* at, int value) {
    at[0] = digits.two[value][0];
    at[1] = digits.two[value][1];
}

// localtime_r takes the time-zone lock each call; a thread writes many lines a
// second, so it keeps the broken-down time of the last second it formatted.
struct SecondCache {
    std::time_t second = -1;
    std::tm local{};
};
thread_local SecondCache cache;

}  // namespace

TimeHeader time_header(const std::tm& local, int millis) {
    TimeHeader h{};
    int year = local.tm_year + 1900;
    year = year < 0 ? 0 : year % 10000;
    put2(&h[0], year / 100);
    put2(&h[2], year % 100);
    h[4] = '/';
    put2(&h[5], local.tm_mon + 1);
    h[7] = '/';
    put2(&h[8], local.tm_mday);
    h[10] = ' ';
    put2(&h[11], local.tm_hour);
    h[13] = ':';
    put2(&h[14], local.tm_min);
    h[16] = ':';
    // A leap second (tm_sec 60) still has two digits.
    put2(&h[17], local.tm_sec);
    h[19] = '.';
    h[20] = digits.three[millis][0];
    h[21] = digits.three[millis][1];
    h[22] = digits.three[millis][2];
    h[23] = ' ';
    return h;
}

TimeHeader time_header(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto since_epoch = moment.time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    if (secs > since_epoch) secs -= seconds(1);  // floor for moments before 1970
    const auto millis = static_cast<int>(duration_cast<milliseconds>(since_epoch - secs).count());
    const std::time_t t = static_cast<std::time_t>(secs.count());
    if (t != cache.second) {
        cache.local = platform::local_time(t).tm;
        cache.second = t;
    }
    return time_header(cache.local, millis);
}

}  // namespace rookery::log
