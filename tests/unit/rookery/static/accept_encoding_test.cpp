#include "rookery/static/accept_encoding.hpp"

#include <gtest/gtest.h>

namespace rookery::static_files {
namespace {

TEST(AcceptEncoding, ChoosesAsTheTableSays) {
    const struct {
        const char* field;
        const char* chosen;
    } cases[] = {
        {"gzip, deflate", "gzip"},
        {"deflate;q=0.5, gzip;q=0.8", "gzip"},
        {"gzip;q=0.9, deflate", "deflate"},  // the piece without a weight decides
        {"*", "gzip"},
        {"deflate", "deflate"},
        {"gzip;q=0", ""},
        {"identity, gzip", ""},
        {"GZIP", ""},
        {"gzip; q=0.8", ""},  // a blank after ";" makes the weight unreadable
        {"gzip ;q=0.8", ""},  // the name is not trimmed inside the piece
        {"", ""},
        {" , ,", ""},
        {"br, zstd", ""},
        {"  gzip  ", "gzip"},
        {"gzip;q=0.5, deflate;q=0.5", "gzip"},  // the first of equal weights stays
        {"gzip;q=0.5;x=1", ""},                 // three parts are skipped
        {"gzip;q=0.5;x=1, deflate;q=0.1", "deflate"},
        {"gzip;0.7, deflate;q=0.6", "gzip"},  // "q=" is removed, not required
        {"gzip;q=q=0.7", "gzip"},
        {"gzip;q=abc, deflate;q=0.1", "deflate"},
        {"gzip;q=-1", ""},
        {"gzip;q=+0.5", "gzip"},
        {"gzip;q=1e-1, deflate;q=0.05", "gzip"},
        {"deflate;q=0.2, gzip", "gzip"},
        {"gzip;q=0.2, identity;q=0.9", ""},  // identity's weight wins: no compression
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(choose_encoding(c.field), c.chosen);
    }
}

}  // namespace
}  // namespace rookery::static_files
