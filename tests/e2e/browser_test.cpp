// The pages in a real browser: headless Chromium driven by tests/browser/pages.mjs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.hpp"

namespace {

using namespace e2e;

// Runs tests/browser/pages.mjs against the program started with conf, in the given mode.
void visit(std::string_view conf, std::string_view mode) {
    WorkDir dir;
    // The templates and the stylesheet are copied from the repository so that the pages the
    // browser script loads can render.
    for (const char* f : {"views/index.tpl", "views/getusercontroller/get.tpl", "static/css/site.css"})
        dir.write(f, repo_file(f));
    unsigned short port = free_port();
    dir.write("conf/app.conf", listen_conf(port, conf));
    Server server(dir, port);
    // CORVANE_SOURCE_DIR supplies the repository path. The base URL and the mode are passed as
    // arguments, and 2>&1 folds node's errors into the output shown on failure.
    const std::string command = "node " + std::string(CORVANE_SOURCE_DIR) +
                                "/tests/browser/pages.mjs http://127.0.0.1:" + std::to_string(port) + " " +
                                std::string(mode) + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr) << command;
    std::string output;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    int status = ::pclose(p);
    // pclose returns node's wait status, which is zero only on a clean exit with code 0.
    EXPECT_EQ(status, 0) << output;
}

TEST(Browser, VisitorSeesTheIndexAndTheFormEchoes) { visit("", ""); }

TEST(Browser, TheFormStillWorksWithSessionsAndXsrfProtectionOn) {
    // The "xsrf" mode makes the script submit the form with sessions and XSRF protection enabled.
    visit("SessionOn = true\nEnableXSRF = true\nXSRFKey = the deployment's own key\n", "xsrf");
}

}  // namespace
