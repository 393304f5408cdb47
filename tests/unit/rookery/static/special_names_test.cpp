/*
 * Checks two tests on path names. is_device_name decides whether a single name is one that Windows
 * reads as a device. has_special_name scans a whole cleaned URL path for any segment that Windows
 * would resolve to something other than the named file. The second runs in two modes,
 * DeviceNames::reserved and DeviceNames::ordinary, and its table pins down that only device names
 * differ between them.
 */
#include "rookery/static/special_names.hpp"

#include <gtest/gtest.h>

namespace rookery::static_files {
namespace {

TEST(SpecialNames, DeviceNames) {
    // Matching ignores case, and a device name still counts with an extension after it
    // ("nul.tar.gz") or with blanks before the extension or the end ("Com1 .log", "CON "). The
    // digit forms run from 0 to 9.
    for (const char* name : {"CON", "con", "Prn", "AUX", "nul", "NUL.txt", "nul.tar.gz", "COM1",
                             "com9", "LPT1", "lpt0.log", "COM0", "Com1 .log", "CON ", "CONIN$",
                             "conout$", "CLOCK$", "COM\xC2\xB9", "LPT\xC2\xB3.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_device_name(name));
    }
    // A device name must be the whole stem: longer stems ("CONS", "COM10"), bare "COM" and "LPT",
    // a leading dot and the empty name all fail.
    for (const char* name :
         {"CONS", "console.log", "aux2", "auxiliary.js", "COM", "COM10", "LPT", "LPTX", "nul_",
          "xnul", "icon.png", "com1x.txt", "", ".con", "COM\xC2\xB4", "CONIN"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_device_name(name));
    }
}

TEST(SpecialNames, CleanedPathsWithSpecialNames) {
    struct Case {
        const char* cleaned;
        bool on_windows;
        bool on_linux;
    };
    const Case cases[] = {
        // Plain names, and names that only look a little like the special ones.
        {"/static/css/site.css", false, false},
        {"/static/.well-known/a.txt", false, false},
        {"/static/a..b.txt", false, false},
        {"/static/console.js", false, false},
        {"/", false, false},
        // Drives and alternate data streams.
        {"/static/C:/Windows/win.ini", true, true},
        {"/static/c:", true, true},
        {"/static/file.txt::$DATA", true, true},
        {"/static/file.txt:secret", true, true},
        {"/static/dir::$INDEX_ALLOCATION/a.txt", true, true},
        // Windows drops trailing points and blanks, so these name other files.
        {"/static/app.conf.", true, true},
        {"/static/site.css ", true, true},
        {"/static/img./a.png", true, true},
        {"/static/...", true, true},
        {"/static/css /site.css", true, true},
        // Devices: special on Windows only; "aux.js" is an ordinary Linux file.
        {"/static/CON", true, false},
        {"/static/nul.txt", true, false},
        {"/static/js/aux.js", true, false},
        {"/static/COM1/x.css", true, false},
        {"/static/lpt9.png", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleaned);
        // DeviceNames::reserved treats device segments as special and DeviceNames::ordinary does
        // not; every other row expects the same answer from both modes.
        EXPECT_EQ(has_special_name(c.cleaned, DeviceNames::reserved), c.on_windows);
        EXPECT_EQ(has_special_name(c.cleaned, DeviceNames::ordinary), c.on_linux);
    }
}

}  // namespace
}  // namespace rookery::static_files
