// The patch.cfg format on the host under the sanitizers: buffer edges, line ends,
// odd bytes and numbers beyond 32 bits.
#include "settings/config_format.h"
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

// A string literal with every byte in it, zero bytes included.
#define BYTES(literal) std::string(literal, sizeof literal - 1)

static PatchSettings ReadBytes(const std::string& bytes)
{
    PatchSettings settings = kDefaultSettings;
    FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    EXPECT_TRUE(file != NULL);
    if (file) {
        ReadSettingsFrom(file, &settings);
        fclose(file);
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

// Lines around the 99 bytes kept: the rest is dropped and the next line is read.
TEST(HostConfigFormat, LongLinesAreCutAndTheNextLineIsRead)
{
    const int lengths[] = { 8, 98, 99, 100, 101, 150, 4096, 70000 };
    for (int n : lengths) {
        std::string first(n, '7');
        first.replace(0, 7, "maxfps ");  // a number as long as the line
        std::string bytes = first + "\ndlrate 5\n";
        FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
        ASSERT_TRUE(file != NULL);
        std::vector<char> line(kConfigLineSize, 'x');
        int length = ReadConfigLine(file, line.data());
        EXPECT_EQ(n < kConfigLineSize ? n : kConfigLineSize - 1, length) << "line of " << n << " bytes";
        EXPECT_EQ('\0', line[length]) << "line of " << n << " bytes";
        length = ReadConfigLine(file, line.data());
        EXPECT_EQ("dlrate 5", std::string(line.data(), length)) << "after a line of " << n << " bytes";
        EXPECT_EQ(0, ReadConfigLine(file, line.data()));
        fclose(file);

        PatchSettings settings = ReadBytes(bytes);
        EXPECT_EQ(5, settings.dlrate) << "after a line of " << n << " bytes";
    }
}

// Whatever editor saved the file, each line is read; nothing runs past the end.
TEST(HostConfigFormat, EveryLineEndAndNoneAtTheEnd)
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
        PatchSettings settings = ReadBytes(f.bytes);
        EXPECT_EQ(60, settings.maxfps) << f.name << ": " << Show(f.bytes);
        EXPECT_EQ(5, settings.dlrate) << f.name << ": " << Show(f.bytes);
    }
}

// Empty, all control bytes, all high bytes, one huge line: the defaults stay.
TEST(HostConfigFormat, FilesWithoutASettingKeepTheDefaults)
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
        PatchSettings settings = ReadBytes(bytes);
        EXPECT_EQ(0, memcmp(&kDefaultSettings, &settings, sizeof settings)) << Show(bytes);
    }
}

// Numbers of any length: atoi's rules, saturated at the 32-bit limits.
TEST(HostConfigFormat, NumbersSaturateAtThe32BitLimits)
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
        PatchSettings settings = ReadBytes("maxfps " + text + "\n");
        EXPECT_EQ(c.expected, settings.maxfps) << "maxfps " << c.text;
    }
    EXPECT_EQ(123, ParseConfigInt("123456", 3)) << "only the given length is read";
}

// A line given by its length alone, with no zero byte after it.
TEST(HostConfigFormat, ApplyReadsOnlyTheGivenLength)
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
        PatchSettings settings = kDefaultSettings;
        settings.maxfps = -99;
        ApplyConfigLine(&settings, exact.data(), (int)exact.size());
        EXPECT_EQ(c.expected, settings.maxfps) << Show(c.line);
    }
}

// Extreme values in every field survive a write and a read.
TEST(HostConfigFormat, ExtremeValuesRoundTrip)
{
    const int values[] = { INT_MIN, -1, 0, 1, INT_MAX };
    for (int v : values) {
        PatchSettings written;
        for (int i = 0; i < kSettingCount; i++)
            *SettingField(&written, i) = v;
        char buffer[1024];
        FILE* out = fmemopen(buffer, sizeof buffer, "w");
        ASSERT_TRUE(out != NULL);
        EXPECT_TRUE(WriteSettingsTo(out, &written));
        long length = ftell(out);
        fclose(out);
        PatchSettings read = ReadBytes(std::string(buffer, length));
        if (v == 0)
            written.width = written.height = 0;  // not written, read back as the default 0
        EXPECT_EQ(0, memcmp(&written, &read, sizeof read)) << "value " << v << ": "
                                                           << Show(std::string(buffer, length));
    }
}

// A write that the stream refuses is reported.
TEST(HostConfigFormat, WriteToAFullDeviceFails)
{
    FILE* full = fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full on this host";
    setvbuf(full, NULL, _IONBF, 0);  // each fprintf reaches the device
    EXPECT_FALSE(WriteSettingsTo(full, &kDefaultSettings));
    fclose(full);
}
