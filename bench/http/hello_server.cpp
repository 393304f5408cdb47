// Serves "hello go" on every path with nothing but the HTTP layer, so that a
// benchmark measures the server alone. Usage: http_hello_server [address], default ":8080".
#include <cstdio>
#include <string>

#include "rookery/http/server.hpp"

int main(int argc, char** argv) {
    rookery::http::ServerOptions options;
    options.address = argc > 1 ? argv[1] : ":8080";
    std::string failure = rookery::http::listen_and_serve(
        options,
        [](rookery::http::Request&, rookery::http::ResponseWriter& w) { w.write("hello go"); });
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
}
