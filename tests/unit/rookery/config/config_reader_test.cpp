/*
 * Tests parse_config_file, which reads an INI-style file into named sections of key/value pairs
 * and follows include lines. Most cases write text into a fresh TempDir and compare the resulting
 * ConfigSections map, or catch ConfigError and compare its message. Together they pin down case
 * folding, trimming, quote removal, ${NAME||default} expansion, the lines that are refused, the
 * messages for unreadable files, include lookup beside the including file, and refusal of include
 * cycles.
 */
#include "rookery/config/config_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/unit/rookery/config/temp_dir.hpp"

namespace rookery::config {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Each call uses a new temporary directory, so cases never see one another's files.
ConfigSections parse_text(const std::string& content) {
    TempDir dir;
    return parse_config_file(dir.write("app.conf", content));
}

struct ReadCase {
    const char* name;
    std::string content;
    ConfigSections expected;
};

TEST(ConfigReader, FileTextsGiveTheirSections) {
    // A section header applies to the lines after it: [Dev] and [DEV] name the same section, while
    // "[ dev ]" keeps its blanks. For quotes, ""x"" gives x, a lone trailing quote stays, a lone "
    // gives empty text, and "x" y" gives x" y. An empty file gives no sections at all, not even
    // "default".
    const ReadCase cases[] = {
        {"keys lower-cased, values as written",
         "HTTPPort = 9090\nhttpport2=X Y\n",
         {{"default", {{"httpport", "9090"}, {"httpport2", "X Y"}}}}},
        {"sections lower-cased and not trimmed",
         "a=1\n[Dev]\nb=2\n[ dev ]\nc=3\n",
         {{"default", {{"a", "1"}}}, {"dev", {{"b", "2"}}}, {" dev ", {{"c", "3"}}}}},
        {"section started twice accumulates, later key replaces",
         "[dev]\na=1\n[prod]\nx=0\n[DEV]\nb=2\na=3\n",
         {{"dev", {{"a", "3"}, {"b", "2"}}}, {"prod", {{"x", "0"}}}}},
        {"comments and empty lines",
         "# c\n; c\n\n   \n  #indented\nk=v\n",
         {{"default", {{"k", "v"}}}}},
        {"a # after a value is part of it",
         "ViewsPath = tpl # old\n",
         {{"default", {{"viewspath", "tpl # old"}}}}},
        {"quotes",
         "a = \"tpl\"\nb = \"\"x\"\"\nc = tpl\"\nd = \"\ne = \"x\" y\"\n",
         {{"default", {{"a", "tpl"}, {"b", "x"}, {"c", "tpl\""}, {"d", ""}, {"e", "x\" y"}}}}},
        {"value split at the first =",
         "a = b = c\n=v\nk=\n",
         {{"default", {{"a", "b = c"}, {"", "v"}, {"k", ""}}}}},
        {"byte-order mark skipped",
         "\xEF\xBB\xBFRunMode = dev\n",
         {{"default", {{"runmode", "dev"}}}}},
        {"CR LF line ends, last line without LF",
         "a=1\r\nb=2\r\nc=3",
         {{"default", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}},
        {"Unicode white space trimmed",
         "\xC2\xA0 key \xE3\x80\x80= v\xE2\x80\x83\n",
         {{"default", {{"key", "v"}}}}},
        {"empty section name", "[]\nk=v\n", {{"", {{"k", "v"}}}}},
        {"nothing at all", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_text(c.content), c.expected);
    }
}

// Expansion happens only when the whole value, after quote removal, is ${...}; "x${...}" and an
// unclosed "${..." stay literal. The name ends at its first }, so "tail}" is dropped. A default
// after || runs to the closing } at the end, giving "a}b", and it is used when the variable is
// unset or empty.
TEST(ConfigReader, EnvironmentExpansion) {
    ScopedEnv set("ROOKERY_TEST_SET", "from-env");
    ScopedEnv empty("ROOKERY_TEST_EMPTY", "");
    ScopedEnv unset("ROOKERY_TEST_UNSET", nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"${ROOKERY_TEST_SET||templates}", "from-env"},
        {"${ROOKERY_TEST_UNSET||templates}", "templates"},
        {"${ROOKERY_TEST_EMPTY||templates}", "templates"},
        {"${ROOKERY_TEST_SET}", "from-env"},
        {"${ROOKERY_TEST_UNSET}", ""},
        {"${}", ""},
        {"${ROOKERY_TEST_SET}tail}", "from-env"},
        {"${ROOKERY_TEST_UNSET||a}b}", "a}b"},
        {"${ROOKERY_TEST_UNSET||}", ""},
        {"x${ROOKERY_TEST_SET}", "x${ROOKERY_TEST_SET}"},
        {"${ROOKERY_TEST_SET", "${ROOKERY_TEST_SET"},
        {"\"${ROOKERY_TEST_SET}\"", "from-env"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const auto sections = parse_text(std::string("v = ") + value + "\n");
        EXPECT_EQ(sections.at("default").at("v"), expected);
    }
}

// A line that is neither a key = value, a closed section header, nor "include" followed by exactly
// one name is refused. The message quotes the line trimmed, and the valid line before it does not
// save the read.
TEST(ConfigReader, LineOfNoKnownFormIsRejected) {
    const std::pair<const char*, const char*> cases[] = {
        {"a=1\n  HTTPPort 9090  \n", "read the content error: \"HTTPPort 9090\", should key = val"},
        {"[dev\n", "read the content error: \"[dev\", should key = val"},
        {"include a b\n", "read the content error: \"include a b\", should key = val"},
        {"included x\n", "read the content error: \"included x\", should key = val"},
        {"include\n", "read the content error: \"include\", should key = val"},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        try {
            parse_text(content);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_STREQ(e.what(), expected);
        }
    }
}

// A missing file is reported with "open", and a path that is a directory with "read". Writing
// conf/app.conf/x is what turns app.conf into a directory.
TEST(ConfigReader, FileThatCannotBeReadNamesPathAndReason) {
    TempDir dir;
    const std::string missing = dir.path() + "/conf/app.conf";
    try {
        parse_config_file(missing);
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "open " + missing + ": No such file or directory");
    }
    const std::string directory = dir.write("conf/app.conf/x", "");
    try {
        parse_config_file(dir.path() + "/conf/app.conf");
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), "read " + dir.path() + "/conf/app.conf: Is a directory");
    }
}

// Other.conf is found as other.conf. Its byte-order mark is skipped, and its keys overwrite the
// earlier shared value in default. After the include, lines go back to [prod], not to the included
// file's last section [dev], so "only = outer" leaves default's value alone.
TEST(ConfigReader, IncludeReadsLowerCasedNameBesideTheFile) {
    TempDir dir;
    dir.write("conf/other.conf", "\xEF\xBB\xBFshared = inner\nonly = inner\n[dev]\nport = 1\n");
    const auto path = dir.write("conf/app.conf",
                                "shared = before\n"
                                "[prod]\n"
                                "include Other.conf\n"
                                "after = prod\n"
                                "only = outer\n");
    const ConfigSections expected = {
        {"default", {{"shared", "inner"}, {"only", "inner"}}},
        {"dev", {{"port", "1"}}},
        // The including file stays in its section across the include.
        {"prod", {{"after", "prod"}, {"only", "outer"}}},
    };
    EXPECT_EQ(parse_config_file(path), expected);
}

// getpid keeps the absolute name apart from those of other test processes running at the same
// time.
TEST(ConfigReader, IncludeOfQuotedRelativeAndAbsoluteNames) {
    TempDir dir;
    // The include line is lower-cased before its name is taken, so the
    // absolute name must be lower case to be found.
    const std::string absolute = "/tmp/rookery-include-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(absolute) << "a = 1\n";
    dir.write("conf/sub/rel.conf", "b = 2\n");
    const auto path =
        dir.write("conf/app.conf", "include \"sub/rel.conf\"\ninclude " + absolute + "\n");
    const ConfigSections expected = {{"default", {{"a", "1"}, {"b", "2"}}}};
    EXPECT_EQ(parse_config_file(path), expected);
    std::remove(absolute.c_str());
}

// A failure inside an include ends the whole read. A missing include names its full path beside
// the including file, and a bad line in it gives the same message as at top level.
TEST(ConfigReader, IncludeFailuresEndTheRead) {
    TempDir dir;
    auto path = dir.write("conf/app.conf", "include missing.conf\n");
    try {
        parse_config_file(path);
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "open " + dir.path() + "/conf/missing.conf: No such file or directory");
    }
    dir.write("conf/bad.conf", "no equals here\n");
    path = dir.write("conf/app.conf", "include bad.conf\n");
    try {
        parse_config_file(path);
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "read the content error: \"no equals here\", should key = val");
    }
}

// The cycle message shows the path as joined, ./a.conf included, without normalising it. Only a
// file still being read is refused, so c.conf included twice in a row is accepted.
TEST(ConfigReader, IncludeCycleIsRefused) {
    TempDir dir;
    dir.write("conf/b.conf", "include ./a.conf\n");
    const auto a = dir.write("conf/a.conf", "include b.conf\n");
    try {
        parse_config_file(a);
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "include " + dir.path() + "/conf/./a.conf: the file is already being read");
    }
    // The same file included twice in a row is no cycle.
    dir.write("conf/c.conf", "k = v\n");
    const auto twice = dir.write("conf/twice.conf", "include c.conf\ninclude c.conf\n");
    EXPECT_EQ(parse_config_file(twice), (ConfigSections{{"default", {{"k", "v"}}}}));
}

// A 100000-byte value comes back whole; no line-length cap cuts it.
TEST(ConfigReader, LongLinesAreRead) {
    const std::string value(100000, 'x');
    EXPECT_EQ(parse_text("k = " + value + "\n").at("default").at("k"), value);
}

}  // namespace
}  // namespace rookery::config
