// The settings record and the text format of patch.cfg, free of any window or
// platform call so that tests and a host build can use it directly.
#pragma once
#include <stdio.h>

// Field names are the file's keys.
struct PatchSettings {
    int enable;
    int width;
    int height;
    int nativefs;
    int consolenoback;
    int consoleoverlay;
    int consolewidth;
    int chatlines;
    int menudarken;
    int showgun;
    int maxfps;
    int autofov;
    int dlmain;
    int dlrate;
};

// Each key's default, from the key table.
PatchSettings DefaultSettings();

enum { kSettingCount = 14, kConfigLineSize = 100 };

// The keys in file order, and the field each one names.
const char* SettingKey(int index);
int* SettingField(PatchSettings* settings, int index);

// Reads one line into line (at most 99 bytes kept, then a zero byte), skipping
// the control bytes in front of it; returns the bytes kept, 0 at the end of file.
int ReadConfigLine(FILE* file, char line[kConfigLineSize]);

// Sets the field that the line's key names, if any.
void ApplyConfigLine(PatchSettings* settings, const char* line, int length);

// atoi's rules (white space, a sign, digits), saturating at the 32-bit limits.
int ParseConfigInt(const char* text, int length);

void ReadSettingsFrom(FILE* file, PatchSettings* settings);

// Writes the file's lines; false when any write failed.
bool WriteSettingsTo(FILE* file, const PatchSettings* settings);
