// Version fingerprints of the game's files.
#include "install/fingerprint.h"
#include <stdint.h>
#include <string.h>

// Version 1.21 of the game; numbers are stored little-endian.
static const long kExeValueOffset = 224;
static const uint32_t kExeValue = 0x37D33DF5;
static const long kExeTextOffset = 315030;
static const unsigned char kExeText[12] = "WSOCK32.dll";  // with its zero byte
static const long kRefGlValueOffset = 480;
static const uint32_t kRefGlValue = 177530;

static uint32_t LittleEndian32(const unsigned char bytes[4])
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16
           | (uint32_t)bytes[3] << 24;
}

static bool ExeMatches(const unsigned char value[4], const unsigned char text[12])
{
    return LittleEndian32(value) == kExeValue && memcmp(text, kExeText, sizeof kExeText) == 0;
}

// Reads size bytes at offset from the start; false if the file ends before.
static bool ReadAt(FILE* file, long offset, unsigned char* out, size_t size)
{
    return fseek(file, offset, SEEK_SET) == 0 && fread(out, 1, size, file) == size;
}

bool IsSupportedExe(FILE* file)
{
    unsigned char value[4];
    unsigned char text[sizeof kExeText];
    return ReadAt(file, kExeValueOffset, value, sizeof value)
           && ReadAt(file, kExeTextOffset, text, sizeof text) && ExeMatches(value, text);
}

bool IsMatchingRefGl(FILE* file)
{
    unsigned char value[4];
    return ReadAt(file, kRefGlValueOffset, value, sizeof value) && LittleEndian32(value) == kRefGlValue;
}
