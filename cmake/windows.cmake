# What the Windows build stands on. Debian packages zlib for mingw (libz-mingw-w64-dev)
# but neither OpenSSL nor libcurl, so the concerns built on them stay out of this build
# and their settings are refused at start-up. Boost's Asio and Beast and nlohmann-json
# are header-only: the host's headers serve, through a directory that holds just them,
# so that no Linux system header can reach the cross-compiler.
set(ROOKERY_TESTS OFF CACHE BOOL "" FORCE)
set(ROOKERY_BENCH OFF CACHE BOOL "" FORCE)


set(ROOKERY_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ROOKERY_HOST_HEADERS})
foreach(dir boost mariadb nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: install the Debian headers (scripts/setup.sh)")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${ROOKERY_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

# Asio on Windows: Winsock and its extensions (AcceptEx, TransmitFile); version 0x0A00
# (Windows 10) opens the I/O completion port features Asio uses.
add_library(Boost::boost INTERFACE IMPORTED)
target_include_directories(Boost::boost SYSTEM INTERFACE ${ROOKERY_HOST_HEADERS})
target_compile_definitions(Boost::boost INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(Boost::boost INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS Boost::boost)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${ROOKERY_HOST_HEADERS})

# Stack listings through the debugging engine that every Windows has.
set(ROOKERY_STACKTRACE_DEFINITION BOOST_STACKTRACE_USE_WINDBG)
set(ROOKERY_STACKTRACE_LIBRARIES ole32 dbgeng)

# The debugging engine reads no DWARF line tables, so the Windows program is stripped:
# a tenth of the size, and much faster for wine to load in the smoke test. Nor is any
# debug information made (-g0 overrides the line tables of the other builds): it would
# only be stripped again, and it costs a third of the compile time.
add_compile_options(-g0)
add_link_options(-s)
