// The layout of a 32-bit image's headers and tables, named once for every reader of
// them, little-endian reads and a bounds check. Free of any window or platform call.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    // The DOS header
    kDosHeaderSize = 64,
    kPeOffsetAt = 60,
    // The file header, after the four signature bytes
    kSignatureSize = 4,
    kFileHeaderSize = 20,
    kMachineAt = 0,
    kSectionCountAt = 2,
    kOptionalSizeAt = 16,
    kCharacteristicsAt = 18,
    kMachineI386 = 0x14C,
    kRelocsStripped = 0x0001,  // characteristics
    kDll = 0x2000,
    // The optional header of a 32-bit (PE32) image
    kMagicPe32 = 0x10B,
    kMagicPe32Plus = 0x20B,
    kImageBaseAt = 28,
    kSectionAlignmentAt = 32,
    kFileAlignmentAt = 36,
    kSizeOfImageAt = 56,
    kSizeOfHeadersAt = 60,
    kDirectoryCountAt = 92,
    kDirectoriesAt = 96,
    kDirectoryCountAt64 = 108,  // the same two in the optional header of a 64-bit image
    kDirectoriesAt64 = 112,
    kOptionalHeaderSize = 224,  // with all sixteen directory entries
    kNtHeadersSize = kSignatureSize + kFileHeaderSize + kOptionalHeaderSize,
    // Data directory entries: an address and a size
    kDirectoryEntrySize = 8,
    kExportDirectory = 0,
    kRelocationDirectory = 5,
    kLoadConfigDirectory = 10,
    // A section header
    kSectionHeaderSize = 40,
    kVirtualSizeAt = 8,
    kSectionAddressAt = 12,
    kRawSizeAt = 16,
    kRawAddressAt = 20,
    kSectionFlagsAt = 36,
    kSectionShared = 0x10000000,  // section flags
    kSectionExecute = 0x20000000,
    kSectionRead = 0x40000000,
    kSectionWrite = 0x80000000u,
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
    kRelocationBlockSizeAt = 4,
    // The load configuration of a 32-bit image
    kSecurityCookieAt = 0x3C,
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
