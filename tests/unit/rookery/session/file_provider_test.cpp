/*
 * Checks the file session provider, which keeps each session as a file named by its id in a
 * configured directory. The tests cover the permission modes, sessions that outlive one provider
 * object, presented ids that could name paths outside the directory, damaged files, and the error
 * texts when the directory cannot be used. Each test works under its own directory in the temp
 * directory, which the fixture's destructor removes.
 */
#include "rookery/session/file_provider.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fake_clock.hpp"
#include "rookery/session/random.hpp"

namespace rookery::session {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;

class FileProviderTest : public ::testing::Test {
  protected:
    // Runs after each test whatever it left, including files placed beside the provider's
    // directory inside root_.
    ~FileProviderTest() override { fs::remove_all(root_); }
    std::unique_ptr<Provider> make(const fs::path& dir) {
        return make_file_provider({dir.string(), std::chrono::seconds(100), "sid", clock_.clock()});
    }
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so 0700 compares directly.
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        // This is an EXPECT because ASSERT cannot be used in a function that returns a value. On
        // failure st stays zeroed and the mode reads 0.
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    FakeClock clock_;
    // new_id gives each fixture its own root, so tests never meet each other's files.
    fs::path root_ = fs::temp_directory_path() / ("file-provider-" + new_id());
};

TEST_F(FileProviderTest, DirectoryAndFilesAreTheServersAlone) {
    // The path is two levels below root_, so the provider must create both levels. The first check
    // shows the middle directory also gets 0700.
    const fs::path dir = root_ / "a" / "sessions";
    auto p = make(dir);
    EXPECT_EQ(mode(root_ / "a"), 0700u);
    EXPECT_EQ(mode(dir), 0700u);
    auto s = p->start("");
    s->set("k", "v");
    p->release(*s);
    // The file is checked only after release, which is what writes the session out.
    EXPECT_EQ(mode(dir / s->id()), 0600u);
    // Only the session's own file is there: the temporary one was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileProviderTest, SessionsOutliveTheProcess) {
    std::string id;
    {
        // The scope ends and the first provider is destroyed before the second reads the
        // directory, so the value can only come from the file.
        auto p = make(root_);
        auto s = p->start("");
        s->set("user", "ann");
        id = s->id();
        p->release(*s);
    }
    auto again = make(root_);
    auto s = again->start(id);
    EXPECT_FALSE(s->is_new());
    EXPECT_EQ(s->get("user"), "ann");
}

// The id is checked before it is made a file name: a session file outside the
// directory is never reached.
TEST_F(FileProviderTest, PresentedTextNeverLeavesTheDirectory) {
    auto p = make(root_ / "sessions");
    // Planted one level above the provider's directory, under a name of 32 hex characters.
    // Reaching it through the presented id would show "admin".
    std::ofstream(root_ / "0123456789abcdef0123456789abcdef") << R"({"user":"admin"})";
    for (const char* presented : {"../0123456789abcdef0123456789abcdef", "/etc/passwd", "..", ".",
                                  "0123456789abcdef0123456789abcde/"}) {
        SCOPED_TRACE(presented);
        auto s = p->start(presented);
        EXPECT_TRUE(s->is_new());
        EXPECT_FALSE(s->get("user"));
    }
}

TEST_F(FileProviderTest, DamagedFileGivesANewSession) {
    auto p = make(root_);
    auto first = p->start("");
    const std::string id = first->id();
    // Empty text, cut-off JSON, an array, a non-string value and control bytes are each treated as
    // no session.
    for (const char* content : {"", "{", "[1,2]", R"({"k":1})", "\x01\x02"}) {
        SCOPED_TRACE(content);
        std::ofstream(root_ / id, std::ios::trunc) << content;
        auto s = p->start(id);
        EXPECT_TRUE(s->is_new());
        // The damaged file's id is not reused for the new session.
        EXPECT_NE(s->id(), id);
    }
}

TEST_F(FileProviderTest, UnwritableDirectoryFailsTheStartWithTheReason) {
    const fs::path dir = root_ / "sessions";
    auto p = make(dir);
    // A file where the directory was: creating a session fails even for root.
    fs::remove_all(dir);
    std::ofstream(dir) << "x";
    try {
        p->start("");
        ADD_FAILURE() << "started";
    } catch (const SessionError& e) {
        // rfind(..., 0) == 0 is a starts-with test. The message goes on with the new session's
        // file name, which the test cannot know, and then the system's reason.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "session: cannot create the session file " + dir.string() + "/", 0),
                  0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(": Not a directory"), std::string::npos) << e.what();
    }
}

TEST_F(FileProviderTest, SetUpFailures) {
    // A plain file beside root_. It serves both as a path that is not a directory and as the
    // parent of a directory that cannot be created.
    std::ofstream(root_.string() + "-file") << "x";
    struct Case {
        std::string dir;
        std::string want;
    };
    const std::vector<Case> cases{
        {"", "session: the file provider needs its directory in SessionProviderConfig"},
        {root_.string() + "-file", "session: " + root_.string() + "-file is not a directory"},
        {root_.string() + "-file/x",
         "session: cannot create the directory " + root_.string() + "-file/x: Not a directory"},
    };
    for (const Case& c : cases) {
        try {
            make(c.dir);
            ADD_FAILURE() << "made for " << c.dir;
        } catch (const SessionError& e) {
            EXPECT_EQ(e.what(), c.want);
        }
    }
    // Removed here because it lies outside root_, where the destructor does not reach.
    fs::remove(root_.string() + "-file");
}

}  // namespace
}  // namespace rookery::session
