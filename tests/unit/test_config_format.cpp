// The patch.cfg format: the reading rules, line ends and lengths, block ends,
// numbers beyond 32 bits, lines given by length, writing. Built for Wine, where
// files are real, and for the host under the sanitizers, where streams are in memory.
#include "settings/config_format.h"
#include "tests/support/expected.h"
#include "tests/support/scoped_stream.h"
#include "tests/support/settings_cases.h"
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

// The record read from a file of these bytes, opened "rb" as the program does, in
// the program's reads. A file of up to 1 KB is read again in reads of 1 to 130
// bytes, which put a block end at every place of it: the record must not change.
static PatchSettings ReadSettingsOf(const std::string& bytes)
{
    PatchSettings settings = DefaultSettings();
    ScopedStream stream(bytes, "rb");
    EXPECT_TRUE(stream.file() != NULL);
    if (!stream.file())
        return settings;
    ReadSettingsFrom(stream.file(), &settings);
    const int smallReads = bytes.size() <= 1024 ? 130 : 0;  // each read is a system call
    for (int readSize = 1; readSize <= smallReads && readSize <= (int)bytes.size(); readSize++) {
        rewind(stream.file());
        PatchSettings again = DefaultSettings();
        ReadSettingsFrom(stream.file(), &again, readSize);
        if (memcmp(&settings, &again, sizeof again) != 0) {
            ADD_FAILURE() << "in reads of " << readSize << " bytes: " << Describe(again) << "\nin reads of "
                          << kConfigReadSize << ": " << Describe(settings);
            break;
        }
    }
    return settings;
}

static std::string Show(const std::string& bytes)
{
    std::string shown;
    for (size_t i = 0; i < bytes.size() && i < 60; i++) {
        unsigned char c = (unsigned char)bytes[i];
        char hex[8];
        snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += hex;
    }
    return bytes.size() > 60 ? shown + "..." : shown;
}

// --- The reading rules ---------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string bytes;
    Changes expected;  // fields that differ from the defaults afterwards
};

static const std::string kLongLine =  // 150 bytes; the first 99 end in "123"
    "dlrate" + std::string(90, ' ') + "12345" + std::string(49, '9');

static const ReadCase kReadCases[] = {
    { "empty file", "", {} },
    { "blank lines and control bytes only", "\r\n\r\n\t\x01\r\n\n", {} },
    { "all fourteen keys, in another order",
      "dlrate 50\r\nenable 2\r\nheight 480\r\nwidth 640\r\nnativefs 0\r\nconsolenoback 1\r\nmaxfps 125\r\n"
      "consoleoverlay 10\r\nconsolewidth 200\r\nchatlines 12\r\nmenudarken 0\r\nshowgun 1\r\nautofov 0\r\n"
      "dlmain 0\r\n",
      { { "enable", 2 }, { "width", 640 }, { "height", 480 }, { "nativefs", 0 }, { "consolenoback", 1 },
        { "consoleoverlay", 10 }, { "consolewidth", 200 }, { "chatlines", 12 }, { "menudarken", 0 },
        { "showgun", 1 }, { "maxfps", 125 }, { "autofov", 0 }, { "dlmain", 0 }, { "dlrate", 50 } } },
    { "a tab in front of the key is skipped", "\tmaxfps 60\r\n", { { "maxfps", 60 } } },
    { "a space in front of the key empties it", " maxfps 60\r\n", {} },
    { "a tab and control bytes between key and value", "maxfps\t \x01\t60\r\n", { { "maxfps", 60 } } },
    { "maxfps=60 is one unknown key", "maxfps=60\r\n", {} },
    { "letters after the digits", "maxfps 60fps\r\n", { { "maxfps", 60 } } },
    { "a second number", "maxfps 6 0\r\n", { { "maxfps", 6 } } },
    { "no digits", "maxfps abc\r\n", { { "maxfps", 0 } } },
    { "a key alone, and with a space", "maxfps\r\nconsolewidth \r\n", { { "maxfps", 0 }, { "consolewidth", 0 } } },
    { "a key alone at the end of the file", "maxfps", { { "maxfps", 0 } } },
    { "signs", "maxfps -5\r\ndlrate +7\r\nchatlines - 3\r\nconsolewidth --1\r\n",
      { { "maxfps", -5 }, { "dlrate", 7 }, { "chatlines", 0 }, { "consolewidth", 0 } } },
    { "keys are case-sensitive", "MaxFPS 60\r\nMAXFPS 61\r\nmaxFps 62\r\n", {} },
    { "a key must match whole", "maxfps2 60\r\nxmaxfps 61\r\nmaxfp 62\r\n", {} },
    { "other keys and free text", "fov 110\r\nthis is free text\r\nmaxfps 60\r\n", { { "maxfps", 60 } } },
    { "a later line overrides", "maxfps 60\r\ndlrate 5\r\nmaxfps 70\r\n", { { "maxfps", 70 }, { "dlrate", 5 } } },
    { "a 150-byte line is cut at 99 bytes, the next line is read", kLongLine + "\r\nmaxfps 60\r\n",
      { { "dlrate", 123 }, { "maxfps", 60 } } },
    { "the dropped rest of a long line is not a line", std::string(99, 'x') + "maxfps 70\r\nchatlines 9\r\n",
      { { "chatlines", 9 } } },
    { "no line end after the last line", "maxfps 60\r\ndlrate 5", { { "maxfps", 60 }, { "dlrate", 5 } } },
    { "CR line ends", "maxfps 60\rdlrate 5\rchatlines 9\r", { { "maxfps", 60 }, { "dlrate", 5 }, { "chatlines", 9 } } },
    { "LF line ends", "maxfps 60\ndlrate 5\nchatlines 9\n", { { "maxfps", 60 }, { "dlrate", 5 }, { "chatlines", 9 } } },
    { "a byte-order mark loses the first line only", "\xEF\xBB\xBF" "maxfps 60\r\ndlrate 5\r\n", { { "dlrate", 5 } } },
    { "bytes from 0x80 separate key and value and end the value",
      "maxfps\x80" "60\r\ndlrate\xFF\xA0" "7\r\nchatlines 9\xE9" "9\r\n",
      { { "maxfps", 60 }, { "dlrate", 7 }, { "chatlines", 9 } } },
    { "a byte from 0x80 in front of or inside the key", "\xA0maxfps 60\r\nchat\xE9lines 9\r\n", {} },
    { "zero bytes in front of a line are skipped", BYTES("\0\0maxfps 60\r\n"), { { "maxfps", 60 } } },
    { "a zero byte as the key's separator", BYTES("maxfps\0" "60\r\n"), { { "maxfps", 60 } } },
    { "a zero byte before the value empties it", BYTES("maxfps 60\r\nmaxfps \0" "70\r\n"), { { "maxfps", 0 } } },
    { "a zero byte ends the value", BYTES("maxfps 6\0" "0\r\n"), { { "maxfps", 6 } } },
    { "a zero byte inside the key", BYTES("max\0fps 60\r\n"), {} },
    { "values beyond 32 bits saturate",
      "maxfps 99999999999\r\ndlrate -99999999999\r\nconsolewidth 2147483648\r\nchatlines -2147483649\r\n",
      { { "maxfps", INT_MAX }, { "dlrate", INT_MIN }, { "consolewidth", INT_MAX }, { "chatlines", INT_MIN } } },
    { "the 32-bit limits themselves", "maxfps 2147483647\r\ndlrate -2147483648\r\n",
      { { "maxfps", INT_MAX }, { "dlrate", INT_MIN } } },
    { "many digits",
      "maxfps 000000000000000000000000000000000000060\r\ndlrate 123456789012345678901234567890123456789\r\n"
      "chatlines -000000000000000000000000000000000000009\r\n",
      { { "maxfps", 60 }, { "dlrate", INT_MAX }, { "chatlines", -9 } } },
};

TEST(ConfigFormat, ReadingRules)
{
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(DefaultsWith(c.expected)), Describe(ReadSettingsOf(c.bytes))) << Show(c.bytes);
    }
}

// The first Ctrl-Z ends the file, as msvcrt's text mode reads a file.
TEST(ConfigFormat, CtrlZEndsTheFile)
{
    const std::string bytes = "maxfps 60\r\nchatlines 1\x1A" "2\r\ndlrate 5\r\n";
    const Changes expected = { { "maxfps", 60 }, { "chatlines", 1 } };
    EXPECT_EQ(Describe(DefaultsWith(expected)), Describe(ReadSettingsOf(bytes)));
}

// Lines around the 99 bytes kept, and longer than a block: the first 99 bytes
// are the line, the rest is dropped and the next line is read.
TEST(ConfigFormat, LongLinesAreCutAndTheNextLineIsRead)
{
    const int lengths[] = { 8, 98, 99, 100, 101, 150, 4096, 70000 };
    const int readSizes[] = { kConfigReadSize, 1, 7, 100 };
    for (int n : lengths) {
        std::string first(n, '7');
        first.replace(0, 7, "maxfps ");  // a number as long as the line
        std::string bytes = first + "\ndlrate 5\n";
        for (int readSize : readSizes) {
            SCOPED_TRACE(testing::Message() << "a line of " << n << " bytes, reads of " << readSize);
            ScopedStream stream(bytes, "r");
            ASSERT_TRUE(stream.file() != NULL);
            std::vector<char> block(kConfigLineSize - 1 + readSize);
            ConfigReader reader;
            StartConfigReader(&reader, stream.file(), block.data(), readSize);
            const char* line = NULL;
            int length = ReadConfigLine(&reader, &line);
            EXPECT_EQ(first.substr(0, kConfigLineSize - 1), std::string(line, length));
            length = ReadConfigLine(&reader, &line);
            EXPECT_EQ("dlrate 5", std::string(line, length));
            EXPECT_EQ(0, ReadConfigLine(&reader, &line));
        }
        PatchSettings settings = ReadSettingsOf(bytes);
        EXPECT_EQ(5, settings.dlrate) << "after a line of " << n << " bytes";
    }
}

#ifdef _WIN32
// The lines of a file read as it is stored, as the program reads it, are the lines
// of the same file through msvcrt's text mode (CR LF as LF, the end at a Ctrl-Z),
// which the reader before took byte by byte: wherever a read ends, on a CR, between
// CR and LF, before a Ctrl-Z, at the end of msvcrt's 4 KB buffer and of the block.
TEST(ConfigFormat, TheLinesOfTextMode)
{
    const int sizes[] = { 1, 7, 4095, 4096, 4097, kConfigReadSize, kConfigReadSize + 1 };
    const char* const ends[] = { "\r\n", "\r", "\rx", "\r\r\n", "\r\x1A", "\x1A", "\n\x1A", "\r\n\x1A" };
    for (int at : sizes) {
        for (const char* end : ends) {
            // The end's first byte is the last of a read of at bytes.
            std::string bytes = std::string(at - 1, 'x') + end + "\r\nmaxfps 60\r\n\r";
            ScopedStream text(bytes, "r");
            ASSERT_TRUE(text.file() != NULL);
            std::string byByte;
            for (int c; (c = fgetc(text.file())) != EOF;)
                byByte += (char)c;
            ScopedStream decoded(byByte, "rb");
            ScopedStream stored(bytes, "rb");
            ASSERT_TRUE(decoded.file() != NULL && stored.file() != NULL);
            std::vector<char> first(kConfigLineSize - 1 + kConfigReadSize);
            ConfigReader expected;
            StartConfigReader(&expected, decoded.file(), first.data(), kConfigReadSize);
            for (int readSize : sizes) {
                if (readSize == 1 && at > 7)
                    continue;  // every byte ends a read: the short files show it
                SCOPED_TRACE(testing::Message() << Show(end) << " after " << at - 1 << " bytes, reads of "
                                                << readSize);
                rewind(decoded.file());
                rewind(stored.file());
                StartConfigReader(&expected, decoded.file(), first.data(), kConfigReadSize);
                std::vector<char> second(kConfigLineSize - 1 + readSize);
                ConfigReader reader;
                StartConfigReader(&reader, stored.file(), second.data(), readSize);
                for (int n = 0;; n++) {
                    const char* want = NULL;
                    const char* got = NULL;
                    int wanted = ReadConfigLine(&expected, &want);
                    int length = ReadConfigLine(&reader, &got);
                    ASSERT_EQ(std::string(want, wanted), std::string(got, length)) << "line " << n;
                    if (wanted == 0)
                        break;
                }
            }
        }
    }
}
#endif

// Whatever editor saved the file, each line is read; nothing runs past the end.
TEST(ConfigFormat, EveryLineEndAndNoneAtTheEnd)
{
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        { "LF", "maxfps 60\ndlrate 5\n" },
        { "CR LF", "maxfps 60\r\ndlrate 5\r\n" },
        { "CR", "maxfps 60\rdlrate 5\r" },
        { "LF CR", "maxfps 60\n\rdlrate 5\n\r" },
        { "blank lines", "\r\n\r\n\nmaxfps 60\r\n\r\n\r\rdlrate 5" },
        { "no line end", "maxfps 60\ndlrate 5" },
        { "control bytes", "\x01\x02\tmaxfps 60\x1F\n\x1B\x7F\ndlrate 5" },
        { "BOM alone on a line", "\xEF\xBB\xBF\r\nmaxfps 60\r\ndlrate 5\r\n" },
        { "zero bytes", BYTES("maxfps 60\0 9\n\0\0dlrate 5\0") },
    };
    for (const auto& f : files) {
        PatchSettings settings = ReadSettingsOf(f.bytes);
        EXPECT_EQ(60, settings.maxfps) << f.name << ": " << Show(f.bytes);
        EXPECT_EQ(5, settings.dlrate) << f.name << ": " << Show(f.bytes);
    }
}

// Empty, all control bytes, all high bytes, one huge line: the defaults stay.
TEST(ConfigFormat, FilesWithoutASettingKeepTheDefaults)
{
    std::string high;
    for (int c = 0x80; c <= 0xFF; c++)
        high += (char)c;
    std::string control;
    for (int c = 0; c < 0x20; c++)
        control += (char)c;
    const std::string files[] = { "", control, high, high + " 5\n", std::string(200000, 'm'),
                                  " maxfps 5\n", "\xA0maxfps 5\n", "\xEF\xBB\xBFmaxfps 5\n", "MaxFPS 5\n", "maxfps=5\n",
                                  "maxfp 5\n", "maxfpss 5\n" };
    for (const std::string& bytes : files) {
        PatchSettings settings = ReadSettingsOf(bytes);
        const PatchSettings defaults = DefaultSettings();
        EXPECT_EQ(0, memcmp(&defaults, &settings, sizeof settings)) << Show(bytes);
    }
}

// Numbers of any length: atoi's rules, saturated at the 32-bit limits.
TEST(ConfigFormat, NumbersSaturateAtThe32BitLimits)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        { "2147483647", INT_MAX },
        { "2147483648", INT_MAX },
        { "4294967296", INT_MAX },
        { "99999999999999999999999999999999999999", INT_MAX },
        { "-2147483648", INT_MIN },
        { "-2147483649", INT_MIN },
        { "-99999999999999999999999999999999999999", INT_MIN },
        { "000000000000000000000000000000000000042", 42 },
        { "-0", 0 },
        { "+17", 17 },
        { " \t\v\f\r\n-3", -3 },
        { "--5", 0 },
        { "+-5", 0 },
        { "- 5", 0 },
        { "60fps", 60 },
        { "abc", 0 },
        { "-", 0 },
        { "", 0 },
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::vector<char> exact(text.begin(), text.end());  // no zero byte after the text
        EXPECT_EQ(c.expected, ParseConfigInt(exact.data(), (int)exact.size())) << "\"" << c.text << "\"";
        if (text.find_first_of("\r\n") != std::string::npos)
            continue;  // a line end would end the line in a file
        PatchSettings settings = ReadSettingsOf("maxfps " + text + "\n");
        EXPECT_EQ(c.expected, settings.maxfps) << "maxfps " << c.text;
    }
    EXPECT_EQ(123, ParseConfigInt("123456", 3)) << "only the given length is read";
}

// A line given by its length alone, with no zero byte after it.
TEST(ConfigFormat, ApplyReadsOnlyTheGivenLength)
{
    const struct {
        std::string line;
        int expected;
    } cases[] = {
        { "maxfps", 0 },
        { "maxfps ", 0 },
        { "maxfps \t \x01", 0 },
        { "maxfps \xFF 7", 7 },
        { "maxfps 7", 7 },
        { "maxfps\t7", 7 },
        { "maxfps\x80" "7", 7 },
        { BYTES("maxfps\0 7"), 7 },
        { BYTES("maxfps \0 7"), 0 },
        { BYTES("maxfps\0\0 7"), 0 },
        { BYTES("maxfps 7\0 8"), 7 },
        { "maxfps 1234567890123", INT_MAX },
    };
    for (const auto& c : cases) {
        std::vector<char> exact(c.line.begin(), c.line.end());
        PatchSettings settings = DefaultSettings();
        settings.maxfps = -99;
        ApplyConfigLine(&settings, exact.data(), (int)exact.size());
        EXPECT_EQ(c.expected, settings.maxfps) << Show(c.line);
    }
}

// --- Writing -------------------------------------------------------------------

// One line per key in file order, each ended by "\n", which msvcrt's text mode
// stores as CR LF (the program's file). The host stores the LF alone.
TEST(ConfigFormat, WritesOneLinePerKey)
{
    ScopedStream out("", "w");
    ASSERT_TRUE(out.file() != NULL);
    const PatchSettings defaults = DefaultSettings();
    EXPECT_TRUE(WriteSettingsTo(out.file(), &defaults));
#ifdef _WIN32
    const std::string expected = kDefaultFile;
#else
    std::string expected;
    for (const char* c = kDefaultFile; *c; c++) {
        if (*c != '\r')
            expected += *c;
    }
#endif
    EXPECT_EQ(expected, out.Bytes());
}

// Extreme values in every field survive a write and a read.
TEST(ConfigFormat, ExtremeValuesRoundTrip)
{
    const int values[] = { INT_MIN, -1, 0, 1, INT_MAX };
    for (int v : values) {
        PatchSettings written;
        for (int i = 0; i < kSettingCount; i++)
            *SettingField(&written, i) = v;
        ScopedStream out("", "w");
        ASSERT_TRUE(out.file() != NULL);
        EXPECT_TRUE(WriteSettingsTo(out.file(), &written));
        std::string bytes = out.Bytes();
        PatchSettings read = ReadSettingsOf(bytes);
        if (v == 0)
            written.width = written.height = 0;  // not written, read back as the default 0
        EXPECT_EQ(Describe(written), Describe(read)) << "value " << v << ": " << Show(bytes);
    }
}

// A write that the device refuses fails the whole write. msvcrt's fprintf still
// returns a positive count then (measured under Wine), glibc's returns -1: the
// stream's error flag is what both set.
TEST(ConfigFormat, WriteToAFullDeviceFails)
{
#ifdef _WIN32
    FILE* full = fopen("Z:\\dev\\full", "w");  // Wine's drive Z: is the Unix root
#else
    FILE* full = fopen("/dev/full", "w");
#endif
    if (!full)
        GTEST_SKIP() << "no full device on this machine";
    setvbuf(full, NULL, _IONBF, 0);  // each fprintf reaches the device
    const PatchSettings defaults = DefaultSettings();
    EXPECT_FALSE(WriteSettingsTo(full, &defaults));
    EXPECT_NE(0, ferror(full));
    fclose(full);
}
