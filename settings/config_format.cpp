// The settings record and the text format of patch.cfg.
#include "settings/config_format.h"
#include <limits.h>
#include <stddef.h>
#include <string.h>

// The one list of keys, in the order the file is written, with each key's length,
// field and default.
#define SETTING(key, value) { #key, sizeof #key - 1, offsetof(PatchSettings, key), value }
static const struct {
    const char* key;
    int length;
    size_t offset;
    int defaultValue;
} kSettings[kSettingCount] = {
    SETTING(enable, 1),
    SETTING(width, 0),   // not forced
    SETTING(height, 0),  // not forced
    SETTING(nativefs, 1),
    SETTING(consolenoback, 0),
    SETTING(consoleoverlay, 4),
    SETTING(consolewidth, 126),
    SETTING(chatlines, 8),
    SETTING(menudarken, 1),
    SETTING(showgun, 0),
    SETTING(maxfps, 90),
    SETTING(autofov, 1),
    SETTING(dlmain, 1),
    SETTING(dlrate, 0),  // no limit
};
#undef SETTING

PatchSettings DefaultSettings()
{
    PatchSettings settings;
    for (int i = 0; i < kSettingCount; i++)
        *SettingField(&settings, i) = kSettings[i].defaultValue;
    return settings;
}

const char* SettingKey(int index)
{
    return kSettings[index].key;
}

int* SettingField(PatchSettings* settings, int index)
{
    return (int*)((char*)settings + kSettings[index].offset);
}

static const char kCtrlZ = 0x1A;

void StartConfigReader(ConfigReader* reader, FILE* file, char* block, int readSize)
{
    // Unbuffered, each fread reads the file itself straight into the block.
    setvbuf(file, NULL, _IONBF, 0);
    reader->file = file;
    reader->block = block;
    reader->readSize = readSize;
    reader->next = 0;
    reader->count = 0;
    reader->ended = false;
}

// Reads the stream's next bytes into the block after its first keep bytes; false
// when nothing more came.
static bool ReadBlock(ConfigReader* reader, int keep)
{
    reader->count = keep;
    if (reader->ended)
        return false;
    size_t count = fread(reader->block + keep, 1, (size_t)reader->readSize, reader->file);
    // fread comes back short only at the end of the file or an error: nothing more is read.
    reader->ended = count < (size_t)reader->readSize;
    reader->count = keep + (int)count;
    return count > 0;
}

// A Ctrl-Z ends the text, as the C library's text mode has it: the file is read as
// it is stored, and the line rule makes CR LF one line end anyway, so this is all
// that text mode would change, for less time than it takes. Nothing after p counts.
static void EndText(ConfigReader* reader, const char* p)
{
    reader->ended = true;
    reader->count = (int)(p - reader->block);
}

int ReadConfigLine(ConfigReader* reader, const char** line)
{
    const char* p = reader->block + reader->next;
    const char* end = reader->block + reader->count;
    // Control bytes before the line, blank lines and the LF after a CR
    for (;;) {
        while (p < end && (unsigned char)*p < 0x20 && *p != kCtrlZ)
            p++;
        if (p < end && *p != kCtrlZ)
            break;
        if (p < end)
            EndText(reader, p);
        if (!ReadBlock(reader, 0)) {
            reader->next = reader->count;
            return 0;
        }
        p = reader->block;
        end = reader->block + reader->count;
    }

    // The line runs to LF, CR, a Ctrl-Z or the end of the file.
    const char* start = p;
    for (;;) {
        while (p < end && *p != '\n' && *p != '\r' && *p != kCtrlZ)
            p++;
        if (p < end && *p == kCtrlZ) {
            EndText(reader, p);
            end = p;
            break;
        }
        if (p < end)
            break;
        // The block ends inside the line: the bytes of it that count move to the
        // front, and the stream's next bytes are read after them.
        int keep = p - start < kConfigLineSize - 1 ? (int)(p - start) : kConfigLineSize - 1;
        memmove(reader->block, start, (size_t)keep);
        bool more = ReadBlock(reader, keep);
        start = reader->block;
        p = start + keep;
        end = reader->block + reader->count;
        if (!more)
            break;
    }
    reader->next = (int)(p - reader->block) + (p < end ? 1 : 0);  // past the line end
    *line = start;
    return p - start < kConfigLineSize - 1 ? (int)(p - start) : kConfigLineSize - 1;  // the rest is dropped
}

// Key and value end at any byte up to the space, and at every byte from 0x80 on.
static bool IsSeparator(char c)
{
    return (signed char)c <= 0x20;
}

void ApplyConfigLine(PatchSettings* settings, const char* line, int length)
{
    int keyLength = 0;
    while (keyLength < length && !IsSeparator(line[keyLength]))
        keyLength++;

    // The value starts past the key's separator (a zero byte too) at the next byte
    // above the space; a zero byte met on the way leaves it empty.
    int value = keyLength + 1;
    while (value < length && line[value] != '\0' && IsSeparator(line[value]))
        value++;
    if (value >= length || line[value] == '\0')
        value = length;

    for (int i = 0; i < kSettingCount; i++) {
        if (kSettings[i].length == keyLength && memcmp(kSettings[i].key, line, (size_t)keyLength) == 0) {
            *SettingField(settings, i) = ParseConfigInt(line + value, length - value);
            return;
        }
    }
}

int ParseConfigInt(const char* text, int length)
{
    int i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // Once past 2147483648 the magnitude only says "beyond both limits". In 32 bits:
    // a 64-bit one is kept in memory on i686 and took a fifth of the time that a
    // file of millions of lines takes.
    const unsigned kBeyond = 2147483649u;
    unsigned magnitude = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++)
        magnitude = magnitude <= kBeyond / 10 ? magnitude * 10 + (unsigned)(text[i] - '0') : kBeyond;
    if (negative)
        return magnitude >= 2147483648u ? INT_MIN : -(int)magnitude;
    return magnitude > (unsigned)INT_MAX ? INT_MAX : (int)magnitude;
}

void ReadSettingsFrom(FILE* file, PatchSettings* settings, int readSize)
{
    if (readSize < 1 || readSize > kConfigReadSize)
        readSize = kConfigReadSize;
    // On the stack, as every buffer of the program. 64 KB reads: each read of an
    // unbuffered stream makes a few ReadFile calls.
    char block[kConfigLineSize - 1 + kConfigReadSize];
    ConfigReader reader;
    StartConfigReader(&reader, file, block, readSize);
    const char* line = NULL;
    int length;
    while ((length = ReadConfigLine(&reader, &line)) > 0)
        ApplyConfigLine(settings, line, length);
}

bool WriteSettingsTo(FILE* file, const PatchSettings* settings)
{
    bool resolution = settings->width != 0 && settings->height != 0;
    for (int i = 0; i < kSettingCount; i++) {
        const int* field = SettingField((PatchSettings*)settings, i);
        if (!resolution && (field == &settings->width || field == &settings->height))
            continue;
        if (fprintf(file, "%s %d\n", kSettings[i].key, *field) < 0)
            return false;
    }
    // msvcrt's fprintf returns a positive count even when the device refused the
    // write; only the stream's error flag tells.
    return !ferror(file);
}
