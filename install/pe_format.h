// The layout of a 32-bit image's headers and tables, named once for every reader of
// them, and little-endian reads. Free of any window or platform call.
#pragma once
#include <stdint.h>

enum {
    // The DOS header
    kDosHeaderSize = 64,
    kPeOffsetAt = 60,
    // The file header, after the four signature bytes
    kSignatureSize = 4,
    kFileHeaderSize = 20,
    kSectionCountAt = 2,
    kOptionalSizeAt = 16,
    kCharacteristicsAt = 18,
    kRelocsStripped = 0x0001,  // characteristics
    kDll = 0x2000,
    // The optional header of a 32-bit (PE32) image, from the file header's end
    kOptionalAt = kSignatureSize + kFileHeaderSize,
    kMagicPe32 = 0x10B,
    kImageBaseAt = 28,
    kSectionAlignmentAt = 32,
    kSizeOfImageAt = 56,
    kDirectoryCountAt = 92,
    kDirectoriesAt = 96,
    kNtHeadersSize = kOptionalAt + 224,  // with all sixteen directory entries
    // Data directory entries: an address and a size
    kDirectoryEntrySize = 8,
    kExportDirectory = 0,
    kRelocationDirectory = 5,
    // A section header
    kSectionHeaderSize = 40,
    kSectionAddressAt = 12,
    kRawSizeAt = 16,
    kMaxSections = 96,
    // The export directory
    kOrdinalBaseAt = 16,
    kFunctionCountAt = 20,
    kNameCountAt = 24,
    kFunctionsAt = 28,
    kNamesAt = 32,
    kOrdinalsAt = 36,
    // A block of base relocations
    kRelocationBlockSize = 8,
};

inline uint32_t Read16(const unsigned char* bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8;
}

inline uint32_t Read32(const unsigned char* bytes)
{
    return Read16(bytes) | Read16(bytes + 2) << 16;
}
