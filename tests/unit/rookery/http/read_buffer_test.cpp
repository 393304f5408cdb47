#include "rookery/http/read_buffer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace rookery::http {
namespace {

// A connection that goes idle gives its block back, and the next one to read takes
// the same block: a steady stream of requests allocates nothing.
TEST(ReadBuffer, BlocksGoBackAndAreTakenAgain) {
    ReadBuffer a;
    const void* first = a.prepare(read_block_size).data();
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 0u);
    ReadBuffer b;
    EXPECT_EQ(b.prepare(read_block_size).data(), first);

    // Other sizes come from the heap and grow as before.
    b.commit(read_block_size);
    b.prepare(read_block_size);
    EXPECT_GE(b.capacity(), 2 * read_block_size);
    EXPECT_EQ(b.size(), read_block_size);
}

// Each thread has its own spares.
TEST(ReadBuffer, SparesBelongToTheirThread) {
    ReadBuffer here;
    const void* mine = here.prepare(read_block_size).data();
    here.shrink_to_fit();
    const void* theirs = nullptr;
    std::thread([&] {
        ReadBuffer there;
        theirs = there.prepare(read_block_size).data();
    }).join();
    EXPECT_NE(theirs, mine);
}

}  // namespace
}  // namespace rookery::http
