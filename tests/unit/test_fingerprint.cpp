// The fingerprint tests on the forms the program runs them on (a stream opened
// "rb"), and the library path builder in buffers of exactly each size. Built for
// Wine, where the stream is a real file, and for the host under the sanitizers,
// where it is an in-memory stream of exactly the file's size.
#include "install/fingerprint.h"
#include "tests/support/game_files.h"
#include "tests/support/scoped_stream.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

struct FileCase {
    const char* name;
    std::string bytes;
    bool expected;
};

// Each file through FILE*, opened "rb" and positioned at its end to show that the
// test seeks from the start.
static void ExpectFileCases(const std::vector<FileCase>& cases, bool (*test)(FILE*))
{
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStream stream(c.bytes, "rb");
        ASSERT_TRUE(stream.file() != NULL);
        fseek(stream.file(), 0, SEEK_END);
        EXPECT_EQ(c.expected, test(stream.file())) << c.bytes.size() << " bytes";
    }
}

TEST(Fingerprint, GameExecutable)
{
    std::string longer = SupportedExe() + std::string(100000, 'x');
    std::string noise(kExeSize, '\x5A');
    noise.replace(224, 4, LittleEndian32(kExeValue));
    noise.replace(315030, 12, kExeText);
    std::vector<FileCase> cases = {
        {"v1.21, just large enough", SupportedExe(), true},
        {"v1.21 with more bytes after the text", longer, true},
        {"v1.21 with one byte after the text", SupportedExe() + "x", true},
        {"v1.21 fingerprints among other bytes", noise, true},
        {"value off by one", ExeBytes(kExeValue + 1, kExeText), false},
        {"value big-endian", ExeBytes(0xF53DD337, kExeText), false},
        {"value matches, text differs", ExeBytes(kExeValue, std::string("WSOCK32.dlx\0", 12)), false},
        {"text in lower case", ExeBytes(kExeValue, std::string("wsock32.dll\0", 12)), false},
        {"text without its zero byte", ExeBytes(kExeValue, "WSOCK32.dllx"), false},
        {"text matches, value zero", ExeBytes(0, kExeText), false},
        {"one byte short of the zero byte", SupportedExe().substr(0, kExeSize - 1), false},
        {"ends where the text starts", SupportedExe().substr(0, 315030), false},
        {"holds the value only", SupportedExe().substr(0, 228), false},
        {"one byte short of the value", SupportedExe().substr(0, 227), false},
        {"ends where the value starts", SupportedExe().substr(0, 224), false},
        {"one byte", "M", false},
        {"empty", "", false},
    };
    ExpectFileCases(cases, IsSupportedExe);
}

TEST(Fingerprint, GameLibrary)
{
    std::vector<FileCase> cases = {
        {"v1.21, just large enough", RefGlBytes(kRefGlValue), true},
        {"v1.21 in a larger file", RefGlBytes(kRefGlValue, 200000), true},
        {"value off by one", RefGlBytes(kRefGlValue + 1), false},
        {"value big-endian", RefGlBytes(0x7AB50200), false},
        {"value four bytes early", RefGlBytes(kRefGlValue).substr(4) + std::string(4, '\0'), false},
        {"one byte short", RefGlBytes(kRefGlValue).substr(0, kRefGlSize - 1), false},
        {"ends where the value starts", RefGlBytes(kRefGlValue).substr(0, 480), false},
        {"empty", "", false},
    };
    ExpectFileCases(cases, IsMatchingRefGl);
}

// Refuses rather than cuts: the buffer beyond size is never written, and a refused
// path leaves an empty string.
TEST(Fingerprint, LibraryPath)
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
TEST(Fingerprint, PathInBuffersOfExactlyEachSize)
{
    for (size_t size = 1; size <= 16; size++) {
        std::vector<char> out(size, '#');
        bool built = BuildLibraryPath(out.data(), size, "C:\\a", "b.dll");
        EXPECT_EQ(size >= 11, built) << "size " << size;
        EXPECT_STREQ(size >= 11 ? "C:\\a\\b.dll" : "", out.data()) << "size " << size;
    }
}
