// The whole request road in process: the bytes a client sends over one connection in,
// the server's answer out. The program starts as it does for real (its routes and
// controllers, the framework's settings from conf/, the templates of views/, the
// static files of static/), except that no server listens; each input then goes
// through the real HTTP session on a loopback TCP connection, pipelining included,
// and the client reads until the server is done with it.
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "rookery/app/app.hpp"
#include "rookery/app/run.hpp"
#include "rookery/app/serve.hpp"
#include "rookery/config/settings.hpp"
#include "rookery/db/mysql/start.hpp"
#include "rookery/http/session.hpp"
#include "routers/router.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Road {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    rookery::http::SessionConfig config;
};

Road* road = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The program's own working directory: conf/, views/ and static/ of the tree.
    if (chdir(ROOKERY_SOURCE_DIR) != 0) {
        std::perror("chdir " ROOKERY_SOURCE_DIR);
        std::exit(1);
    }
    // The console log (critical lines with stack listings for the caught failures)
    // would drown the fuzzer's own reports, which go to standard error.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::exit(1);
    close(null);

    // The program's start-up, with its name alone on the command line: the fuzzer's
    // own flags are no concern of the framework.
    const char* argv[] = {ROOKERY_SOURCE_DIR "/corvane", nullptr};
    corvane::routers::start(1, argv);
    rookery::db::mysql::start();
    // Every start hook runs, and with no server enabled run() returns instead of serving.
    rookery::config::settings().Listen.EnableHTTP = false;
    rookery::app::run();

    road = new Road;
    road->config.handler = [](rookery::http::Request& req, rookery::http::ResponseWriter& w) {
        rookery::app::serve(req, w, rookery::app::application());
    };
    road->config.error_log = [](std::string_view) {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Road& r = *road;
    tcp::socket client(r.ioc);
    client.connect(r.acceptor.local_endpoint());
    std::make_shared<rookery::http::PlainSession>(r.acceptor.accept(), r.config)->start();

    std::string answer;
    asio::async_write(client, asio::buffer(data, size),
                      [&](boost::system::error_code ec, std::size_t) {
                          // The end of the request stream, as a client that has asked
                          // everything would send it; ignored if the server already left.
                          if (!ec) client.shutdown(tcp::socket::shutdown_send, ec);
                      });
    asio::async_read(client, asio::dynamic_buffer(answer),
                     [](boost::system::error_code, std::size_t) {});
    r.ioc.run();
    r.ioc.restart();

    // Whatever the server sends starts with a status line.
    if (!answer.empty() && !answer.starts_with("HTTP/1.1 ") && !answer.starts_with("HTTP/1.0 "))
        std::abort();
    return 0;
}
