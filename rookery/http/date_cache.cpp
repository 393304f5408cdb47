/*
 * Formats times as fixed-length IMF-fixdate text and keeps the current one per thread,
 * reformatting only when time() reaches a new second.
 */
#include "rookery/http/date_cache.hpp"

namespace rookery::http {

namespace {

// Writes v as two decimal digits; v must be 0 to 99.
void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void format_http_date(std::time_t t, char* out) {
    // Fixed English names: strftime would follow the process locale.
    static constexpr char days[] = "SunMonTueWedThuFriSat";
    static constexpr char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char* p = out;
    // tm_wday and tm_mon pick three-letter groups: Tuesday (2) reads days[6..8], "Tue".
    for (int i = 0; i < 3; ++i) *p++ = days[tm.tm_wday * 3 + i];
    *p++ = ',';
    *p++ = ' ';
    put2(p, tm.tm_mday);
    p += 2;
    *p++ = ' ';
    for (int i = 0; i < 3; ++i) *p++ = months[tm.tm_mon * 3 + i];
    *p++ = ' ';
    int year = tm.tm_year + 1900;
    // The year goes out as four digits in two halves: 1994 gives "19" and then "94".
    put2(p, year / 100 % 100);
    put2(p + 2, year % 100);
    p += 4;
    *p++ = ' ';
    put2(p, tm.tm_hour);
    p[2] = ':';
    put2(p + 3, tm.tm_min);
    p[5] = ':';
    put2(p + 6, tm.tm_sec);
    p += 8;
    *p++ = ' ';
    *p++ = 'G';
    *p++ = 'M';
    *p++ = 'T';
}

std::string_view http_date_now() {
    // One cache per worker thread: no lock, and the text changes once a second.
    thread_local std::time_t cached_second = -1;
    // Exactly 29 bytes with no terminator; the returned view covers all of them.
    thread_local char text[29];
    std::time_t now = std::time(nullptr);
    if (now != cached_second) {
        format_http_date(now, text);
        cached_second = now;
    }
    return {text, sizeof(text)};
}

}  // namespace rookery::http
