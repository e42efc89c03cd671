// The settings record and the text format of patch.cfg.
#include "settings/config_format.h"
#include <limits.h>
#include <stddef.h>
#include <string.h>

// The one list of keys, in the order the file is written, with each key's field
// and its default.
static const struct {
    const char* key;
    size_t offset;
    int defaultValue;
} kSettings[kSettingCount] = {
    { "enable", offsetof(PatchSettings, enable), 1 },
    { "width", offsetof(PatchSettings, width), 0 },    // not forced
    { "height", offsetof(PatchSettings, height), 0 },  // not forced
    { "nativefs", offsetof(PatchSettings, nativefs), 1 },
    { "consolenoback", offsetof(PatchSettings, consolenoback), 0 },
    { "consoleoverlay", offsetof(PatchSettings, consoleoverlay), 4 },
    { "consolewidth", offsetof(PatchSettings, consolewidth), 126 },
    { "chatlines", offsetof(PatchSettings, chatlines), 8 },
    { "menudarken", offsetof(PatchSettings, menudarken), 1 },
    { "showgun", offsetof(PatchSettings, showgun), 0 },
    { "maxfps", offsetof(PatchSettings, maxfps), 90 },
    { "autofov", offsetof(PatchSettings, autofov), 1 },
    { "dlmain", offsetof(PatchSettings, dlmain), 1 },
    { "dlrate", offsetof(PatchSettings, dlrate), 0 },  // no limit
};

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

int ReadConfigLine(FILE* file, char line[kConfigLineSize])
{
    int c;
    do  // control bytes before the line, blank lines and the LF after a CR
        c = fgetc(file);
    while (c != EOF && c < 0x20);

    int length = 0;
    while (c != EOF && c != '\n' && c != '\r') {
        if (length < kConfigLineSize - 1)  // the rest of a long line is dropped
            line[length++] = (char)c;
        c = fgetc(file);
    }
    line[length] = '\0';
    return length;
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
        const char* key = kSettings[i].key;
        if (keyLength > 0 && strlen(key) == (size_t)keyLength && memcmp(key, line, keyLength) == 0) {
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

    long long magnitude = 0;  // stops growing just past the 32-bit range
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
        if (magnitude <= (long long)INT_MAX + 1)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (negative)
        return magnitude > (long long)INT_MAX + 1 ? INT_MIN : (int)-magnitude;
    return magnitude > INT_MAX ? INT_MAX : (int)magnitude;
}

void ReadSettingsFrom(FILE* file, PatchSettings* settings)
{
    char line[kConfigLineSize];
    int length;
    while ((length = ReadConfigLine(file, line)) > 0)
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
