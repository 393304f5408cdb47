#include "rookery/context/context_pool.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "rookery/http/request.hpp"
#include "rookery/http/response_writer.hpp"

namespace rookery::context {
namespace {

// A context that goes back to the pool keeps nothing of a big request: no form file
// in memory, no spooled file on disk, until a next request would have cleared them.
TEST(ContextPool, GivingBackDropsTheFormsFilesAndSpools) {
    ContextPool pool;
    http::Request req;
    req.method = "POST";
    req.fields.add("Content-Type", "multipart/form-data; boundary=B");
    req.body = "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"f\"\r\n\r\n" +
               std::string(5000, 'z') + "\r\n--B--\r\n";
    http::ResponseWriter writer;
    std::unique_ptr<Context> ctx = pool.take();
    Context* taken = ctx.get();
    ctx->reset(req, writer);
    ctx->parse_form(100);  // the file is spooled past 100 bytes
    ASSERT_EQ(ctx->form().files().size(), 1u);
    const std::string spooled = ctx->form().files()[0].temp_path;
    ASSERT_TRUE(std::filesystem::exists(spooled));

    pool.give_back(std::move(ctx));
    EXPECT_FALSE(std::filesystem::exists(spooled));
    std::unique_ptr<Context> again = pool.take();
    ASSERT_EQ(again.get(), taken);  // this thread's list gives the same one back
    EXPECT_TRUE(again->form().files().empty());
}

}  // namespace
}  // namespace rookery::context
