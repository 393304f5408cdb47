#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "rookery/log/source_location.hpp"

namespace rookery::log {

// One request's access record. Views into the request; they must outlive the
// access() call.
struct AccessRecord {
    std::string_view remote_addr;  // the client address
    // When the request road started; none for the records of error answers,
    // which then show the zero time (year 1, UTC).
    std::optional<std::chrono::system_clock::time_point> request_time;
    std::string_view method, target, proto, host;  // target as in the request line
    int status = 0;
    std::chrono::nanoseconds elapsed{0};
    std::string_view referrer, user_agent, remote_user;  // first field values, or empty
    std::string_view path;                               // the decoded path, for the static filter
};

// Writes the record as an untagged line when the setting AccessLogs is on and
// the static filter lets it through, in the Apache-like form when
// AccessLogsFormat is exactly "APACHE_FORMAT", else as JSON. Any thread.
void access(const AccessRecord& record,
            SourceLocation where = SourceLocation::current());

// Reports whether the static filter holds the request back: EnableStaticLogs
// is off and the cleaned path is "/favicon.ico", "/robots.txt" or begins with
// the URL prefix of a static mapping entry (a plain begins-with test).
bool is_static_request(std::string_view path, const std::map<std::string, std::string>& static_dir);

// The two forms of a record, before trimming. "now" stands for the moment the
// record is made; local times use the process's time zone.
//   1.2.3.4 - - [16/Dec/2026 05:33:43] "GET /a?b HTTP/1.1 200 0" 0.000120 ref agent
std::string apache_form(const AccessRecord& record);
//   {"remote_addr":"1.2.3.4","request_time":"2026-12-16T05:33:43.5+01:00",...}
std::string json_form(const AccessRecord& record);

}  // namespace rookery::log
