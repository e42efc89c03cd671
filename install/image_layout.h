// The layout of a 32-bit image's headers and bounds-checked reading of them, shared by
// the readers of a library file and of a mapped library. Free of any window or
// platform call.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Offsets in the headers of a 32-bit image.
enum {
    kDosHeaderSize = 64,
    kPeOffsetAt = 60,      // in the DOS header
    kFileHeaderSize = 20,  // after the four signature bytes
    kMachineAt = 0,        // in the file header
    kSectionCountAt = 2,
    kOptionalSizeAt = 16,
    kMachineI386 = 0x14C,
    kMagicPe32 = 0x10B,  // the first field of the optional header
};

inline uint32_t Read16(const unsigned char* bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8;
}

inline uint32_t Read32(const unsigned char* bytes)
{
    return Read16(bytes) | Read16(bytes + 2) << 16;
}

// Whether width bytes at offset lie within size bytes, without overflow.
inline bool Holds(size_t size, size_t offset, size_t width)
{
    return width <= size && offset <= size - width;
}

// Whether a table of count entries of width bytes at offset lies within size bytes.
inline bool HoldsTable(size_t size, size_t offset, size_t count, size_t width)
{
    return offset <= size && count <= (size - offset) / width;
}
