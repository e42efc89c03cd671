// The library path builder on the paths the installation check and the shell call
// build, in buffers of exactly each size. Built for Wine and for the host under the
// sanitizers, which see a write past a buffer.
#include "core/library_path.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

// Refuses rather than cuts: the buffer beyond size is never written, and a refused
// path leaves an empty string.
TEST(LibraryPath, RefusesRatherThanCuts)
{
    const std::string dir248 = "C:\\" + std::string(245, 'd');
    struct Case {
        const char* name;
        std::string directory;
        const char* library;
        size_t size;
        std::string expected;  // empty: refused
    };
    const Case cases[] = {
        {"short directory", "C:\\Games\\Zelbrin", "wsock32.dll", 260, "C:\\Games\\Zelbrin\\wsock32.dll"},
        {"root of a drive: backslash doubled, as the platform accepts", "C:\\", "winmm.dll", 260, "C:\\\\winmm.dll"},
        {"exactly fits", "C:\\a", "b.dll", 11, "C:\\a\\b.dll"},
        {"one byte short", "C:\\a", "b.dll", 10, ""},
        {"248 characters and wsock32.dll need 261 bytes", dir248, "wsock32.dll", 260, ""},
        {"248 characters and wsock32.dll in 261 bytes", dir248, "wsock32.dll", 261, dir248 + "\\wsock32.dll"},
        {"248 characters and winmm.dll need 259 bytes", dir248, "winmm.dll", 260, dir248 + "\\winmm.dll"},
        {"directory alone fills the buffer", std::string(259, 'd'), "winmm.dll", 260, ""},
        {"directory longer than the buffer", std::string(300, 'd'), "winmm.dll", 260, ""},
        {"empty directory", "", "wsock32.dll", 260, ""},
        {"room for the zero byte only", "C:\\a", "b.dll", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[400];
        memset(buffer, '#', sizeof buffer);
        bool built = BuildLibraryPath(buffer, c.size, c.directory.c_str(), c.library);
        EXPECT_EQ(!c.expected.empty(), built);
        EXPECT_EQ(c.expected, std::string(buffer)) << "size " << c.size;
        EXPECT_EQ(std::string(sizeof buffer - c.size, '#'), std::string(buffer + c.size, sizeof buffer - c.size))
            << "bytes written beyond size " << c.size;

        // The wide form, which the program uses, follows the same rules in characters.
        const size_t kWide = sizeof buffer;
        wchar_t wide[kWide];
        std::fill(wide, wide + kWide, L'#');
        std::wstring directory(c.directory.begin(), c.directory.end());
        std::wstring library(c.library, c.library + strlen(c.library));
        EXPECT_EQ(built, BuildLibraryPath(wide, c.size, directory.c_str(), library.c_str()));
        EXPECT_EQ(std::wstring(c.expected.begin(), c.expected.end()), std::wstring(wide));
        EXPECT_EQ(std::wstring(kWide - c.size, L'#'), std::wstring(wide + c.size, kWide - c.size))
            << "characters written beyond size " << c.size;
    }
    char untouched = '#';
    EXPECT_FALSE(BuildLibraryPath(&untouched, 0, "C:\\a", "b.dll"));
    EXPECT_EQ('#', untouched) << "a zero-size buffer is not written";
}

// Buffers of exactly each size around the path's length (the sanitizers see a
// write past them): nothing is written beyond size.
TEST(LibraryPath, InBuffersOfExactlyEachSize)
{
    for (size_t size = 1; size <= 16; size++) {
        std::vector<char> out(size, '#');
        bool built = BuildLibraryPath(out.data(), size, "C:\\a", "b.dll");
        EXPECT_EQ(size >= 11, built) << "size " << size;
        EXPECT_STREQ(size >= 11 ? "C:\\a\\b.dll" : "", out.data()) << "size " << size;
    }
}
