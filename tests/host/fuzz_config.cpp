// libFuzzer target for the patch.cfg reader and writer: any bytes as a file, read in
// the program's blocks and in small ones, checked against an independent model of
// the reading rules and a write-and-read-back.
#include "settings/config_format.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// The file's keys and the fields they name, written out here once more.
static const struct ModelKey {
    const char* key;
    int PatchSettings::*field;
} kModelKeys[] = {
    { "enable", &PatchSettings::enable },
    { "width", &PatchSettings::width },
    { "height", &PatchSettings::height },
    { "nativefs", &PatchSettings::nativefs },
    { "consolenoback", &PatchSettings::consolenoback },
    { "consoleoverlay", &PatchSettings::consoleoverlay },
    { "consolewidth", &PatchSettings::consolewidth },
    { "chatlines", &PatchSettings::chatlines },
    { "menudarken", &PatchSettings::menudarken },
    { "showgun", &PatchSettings::showgun },
    { "maxfps", &PatchSettings::maxfps },
    { "autofov", &PatchSettings::autofov },
    { "dlmain", &PatchSettings::dlmain },
    { "dlrate", &PatchSettings::dlrate },
    { NULL, NULL },
};

// A key or value ends at any byte up to the space and at every byte from 0x80 on.
static bool ModelSeparator(unsigned char c)
{
    return c <= 0x20 || c >= 0x80;
}

// atoi's rules on the value text, saturating at the 32-bit limits.
static int ModelNumber(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 3000000000LL)  // past both limits: the rest cannot matter
            magnitude = 3000000000LL;
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL)
        return 2147483647;
    if (value < -2147483648LL)
        return (int)(-2147483647 - 1);
    return (int)value;
}

// One line: the key runs to the first separator; the value starts at the first
// byte after it that is no separator, unless a zero byte comes first.
static void ModelApply(PatchSettings* settings, const std::string& line)
{
    size_t keyEnd = 0;
    while (keyEnd < line.size() && !ModelSeparator((unsigned char)line[keyEnd]))
        keyEnd++;
    std::string key = line.substr(0, keyEnd);
    std::string value;
    size_t start = keyEnd + 1;
    while (start < line.size() && line[start] != '\0' && ModelSeparator((unsigned char)line[start]))
        start++;
    if (start < line.size() && line[start] != '\0')
        value = line.substr(start);
    for (const ModelKey* k = kModelKeys; k->key; k++) {
        if (key == k->key)
            settings->*k->field = ModelNumber(value);
    }
}

// Lines: the text ends at the first Ctrl-Z, control bytes before a line are
// skipped, a line ends at LF, CR or the end, and only its first 99 bytes count.
static std::vector<std::string> ModelLines(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    const uint8_t* ctrlZ = (const uint8_t*)memchr(data, 0x1A, size);
    if (ctrlZ)
        size = (size_t)(ctrlZ - data);
    size_t i = 0;
    for (;;) {
        while (i < size && data[i] < 0x20)
            i++;
        std::string line;
        for (; i < size && data[i] != '\n' && data[i] != '\r'; i++) {
            if (line.size() < kConfigLineSize - 1)
                line += (char)data[i];
        }
        if (line.empty())
            return lines;
        lines.push_back(line);
    }
}

static void Fail(const char* what, const PatchSettings& expected, const PatchSettings& actual)
{
    fprintf(stderr, "%s differs:\n", what);
    for (int i = 0; i < kSettingCount; i++) {
        int e = *SettingField(const_cast<PatchSettings*>(&expected), i);
        int a = *SettingField(const_cast<PatchSettings*>(&actual), i);
        fprintf(stderr, "  %-15s expected %11d, actual %11d%s\n", SettingKey(i), e, a, e != a ? "  <--" : "");
    }
    abort();
}

static bool Same(const PatchSettings& a, const PatchSettings& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// The program's reader on the bytes as a stream, in its own reads.
static PatchSettings ReadStream(const void* data, size_t size)
{
    PatchSettings settings = DefaultSettings();
    FILE* file = fmemopen(const_cast<void*>(data), size, "r");
    if (!file)
        abort();
    ReadSettingsFrom(file, &settings);
    fclose(file);
    return settings;
}

// The program's lines in reads of readSize bytes, from a block of exactly the size
// the reader asks for, are the model's lines.
static void CheckLines(const uint8_t* data, size_t size, int readSize, const std::vector<std::string>& expected)
{
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!file)
        abort();
    std::vector<char> block(kConfigLineSize - 1 + readSize);
    ConfigReader reader;
    StartConfigReader(&reader, file, block.data(), readSize);
    for (size_t n = 0;; n++) {
        const char* line = NULL;
        int length = ReadConfigLine(&reader, &line);
        if (length == 0 && n == expected.size())
            break;
        if (n == expected.size() || length != (int)expected[n].size()
            || memcmp(line, expected[n].data(), length) != 0) {
            fprintf(stderr, "reads of %d bytes: line %zu has %d bytes, the model's %d\n", readSize, n, length,
                    n < expected.size() ? (int)expected[n].size() : -1);
            abort();
        }
    }
    fclose(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines = ModelLines(data, size);
    PatchSettings expected = DefaultSettings();
    for (const std::string& line : lines)
        ModelApply(&expected, line);
    PatchSettings actual = ReadStream(data, size);
    if (!Same(expected, actual))
        Fail("reading the file", expected, actual);
    // Block ends after every byte, every third, and every k-th for a k from 4 to 32
    // that the input's length picks.
    const int readSizes[] = { 1, 3, 4 + (int)(size % 29) };
    for (int readSize : readSizes)
        CheckLines(data, size, readSize, lines);

    // The whole input as one line, in a buffer of exactly its size and no zero byte after it.
    if (size > 0) {
        std::vector<char> line(data, data + size);
        PatchSettings direct = DefaultSettings();
        ApplyConfigLine(&direct, line.data(), (int)line.size());
        PatchSettings model = DefaultSettings();
        ModelApply(&model, std::string(line.begin(), line.end()));
        if (!Same(model, direct))
            Fail("one line", model, direct);
    }

    // What was read is written and read back unchanged; a resolution with a zero
    // side is not written, so it reads back as 0 x 0.
    char written[1024];
    FILE* out = fmemopen(written, sizeof written, "w");
    if (!out)
        abort();
    if (!WriteSettingsTo(out, &actual)) {
        fprintf(stderr, "WriteSettingsTo failed on a stream with room\n");
        abort();
    }
    long length = ftell(out);
    fclose(out);
    PatchSettings reread = ReadStream(written, (size_t)length);
    PatchSettings roundTrip = actual;
    if (roundTrip.width == 0 || roundTrip.height == 0)
        roundTrip.width = roundTrip.height = 0;
    if (!Same(roundTrip, reread))
        Fail("writing and reading back", roundTrip, reread);
    return 0;
}
