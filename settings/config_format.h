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

// A line keeps at most kConfigLineSize - 1 bytes; the file is read kConfigReadSize
// bytes at a time.
enum { kSettingCount = 14, kConfigLineSize = 100, kConfigReadSize = 65536 };

// The keys in file order, and the field each one names.
const char* SettingKey(int index);
int* SettingField(PatchSettings* settings, int index);

// A stream read in blocks: each fread of readSize bytes lands after the kept start
// (at most 99 bytes) of a line that the last read ended in, so block holds
// kConfigLineSize - 1 + readSize bytes and the kept bytes of a line lie together.
struct ConfigReader {
    FILE* file;
    char* block;
    int readSize;
    int next;    // the first byte of the block not yet taken
    int count;   // the bytes in the block
    bool ended;  // the end of the file, an error or a Ctrl-Z: nothing follows
};

void StartConfigReader(ConfigReader* reader, FILE* file, char* block, int readSize);

// Finds the next line, past the control bytes in front of it, and points line at
// the bytes of it that are kept (at most 99, in the block, valid until the next
// call); returns their count, 0 at the end of the file.
int ReadConfigLine(ConfigReader* reader, const char** line);

// Sets the field that the line's key names, if any.
void ApplyConfigLine(PatchSettings* settings, const char* line, int length);

// atoi's rules (white space, a sign, digits), saturating at the 32-bit limits.
int ParseConfigInt(const char* text, int length);

// Reads the stream (opened "rb": the text ends at its first Ctrl-Z, as in text mode)
// to its end; each line sets the field its key names. Tests pass a smaller readSize
// to put block ends everywhere.
void ReadSettingsFrom(FILE* file, PatchSettings* settings, int readSize = kConfigReadSize);

// Writes the file's lines; false when any write failed.
bool WriteSettingsTo(FILE* file, const PatchSettings* settings);
