#pragma once
#include <mysql.h>

#include <memory>
#include <string>

#include "rookery/db/mysql/shared_library.hpp"

namespace rookery::db::mysql {

// The MariaDB client library's file name where the platform keeps it.
#if defined(_WIN32)
inline constexpr const char* default_client_library = "libmariadb.dll";
#else
inline constexpr const char* default_client_library = "libmariadb.so.3";
#endif

// The functions of the client library that the driver calls, found in the library loaded
// at run time; the program links no client library. The types are those of the
// library's own header.
struct ClientLibrary {
    decltype(&::mysql_server_init) server_init;  // mysql_library_init is a macro for it
    decltype(&::mysql_init) init;
    decltype(&::mysql_optionsv) optionsv;
    decltype(&::mysql_real_connect) real_connect;
    decltype(&::mysql_close) close;
    decltype(&::mysql_error) error;
    decltype(&::mysql_real_query) real_query;
    decltype(&::mysql_store_result) store_result;
    decltype(&::mysql_field_count) field_count;
    decltype(&::mysql_affected_rows) affected_rows;
    decltype(&::mysql_num_fields) num_fields;
    decltype(&::mysql_fetch_fields) fetch_fields;
    decltype(&::mysql_fetch_row) fetch_row;
    decltype(&::mysql_fetch_lengths) fetch_lengths;
    decltype(&::mysql_free_result) free_result;

    std::unique_ptr<SharedLibrary> library;
};

// Loads the library of that file name, finds every function and runs the library's
// global set-up. Throws DbError ("mysql: cannot load the client library libmariadb.so.3:
// <the platform's text>", "...: it lacks mysql_optionsv") when any step fails.
std::unique_ptr<ClientLibrary> load_client_library(const std::string& name);

// The library of that file name, loaded by the first call for it and kept for the rest of
// the process: connections may outlive the driver that opened them, and unloading the
// library under one would unmap its code. Throws as load_client_library does; a failed
// load is tried again by the next call.
const ClientLibrary& process_client_library(const std::string& name);

}  // namespace rookery::db::mysql
