// The fingerprint tests on the form the program runs them on (a stream opened "rb").
// Built for Wine, where the stream is a real file, and for the host under the
// sanitizers, where it is an in-memory stream of exactly the file's size.
#include "install/fingerprint.h"
#include "tests/support/game_files.h"
#include "tests/support/scoped_stream.h"
#include <gtest/gtest.h>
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
