// Reading a mapped library's export directory.
#include "install/exports.h"
#include "install/image_layout.h"
#include <string.h>

// Offsets in the optional header and the export directory of a 32-bit image.
enum {
    kDirectoryCountAt = 92,     // in the optional header
    kExportEntryAt = 96,        // the first data directory entry: address, size
    kOptionalThroughExports = 104,
    kExportDirectorySize = 40,
    kFunctionCountAt = 20,      // in the export directory
    kNameCountAt = 24,
    kFunctionsAt = 28,
    kNamesAt = 32,
    kOrdinalsAt = 36,
};

bool ExportsFunction(const unsigned char* image, size_t size, const char* name)
{
    if (!Holds(size, 0, kDosHeaderSize) || image[0] != 'M' || image[1] != 'Z')
        return false;
    size_t pe = Read32(image + kPeOffsetAt);
    if (!Holds(size, pe, 4 + kFileHeaderSize + kOptionalThroughExports) || memcmp(image + pe, "PE\0\0", 4) != 0)
        return false;
    const unsigned char* file = image + pe + 4;
    const unsigned char* optional = file + kFileHeaderSize;
    if (Read16(file + kOptionalSizeAt) < kOptionalThroughExports || Read16(optional) != kMagicPe32
        || Read32(optional + kDirectoryCountAt) < 1)
        return false;

    size_t directoryAt = Read32(optional + kExportEntryAt);
    size_t directorySize = Read32(optional + kExportEntryAt + 4);
    if (directoryAt == 0 || !Holds(size, directoryAt, kExportDirectorySize))
        return false;  // no export directory, or one outside the image
    const unsigned char* directory = image + directoryAt;
    size_t functionCount = Read32(directory + kFunctionCountAt);
    size_t nameCount = Read32(directory + kNameCountAt);
    size_t functions = Read32(directory + kFunctionsAt);
    size_t names = Read32(directory + kNamesAt);
    size_t ordinals = Read32(directory + kOrdinalsAt);
    if (!HoldsTable(size, functions, functionCount, 4) || !HoldsTable(size, names, nameCount, 4)
        || !HoldsTable(size, ordinals, nameCount, 2))
        return false;

    // Every name must start inside the image; the one asked for is compared with its
    // zero byte, never beyond the image.
    size_t nameSize = strlen(name) + 1;
    bool found = false;
    for (size_t i = 0; i < nameCount; i++) {
        size_t at = Read32(image + names + 4 * i);
        if (at >= size)
            return false;
        if (found)
            continue;
        if (!Holds(size, at, nameSize)) {
            // A name cut off by the end of the image that may still be the one asked
            // for: whether it is cannot be read, so neither can the directory.
            if (memcmp(image + at, name, size - at) == 0)
                return false;
            continue;
        }
        if (memcmp(image + at, name, nameSize) != 0)
            continue;
        size_t ordinal = Read16(image + ordinals + 2 * i);
        if (ordinal >= functionCount)
            return false;
        size_t function = Read32(image + functions + 4 * ordinal);
        // A forwarder's address lies in the export directory and names its target there.
        bool forwarder = function >= directoryAt && function - directoryAt < directorySize;
        if (function == 0 || (!forwarder && function >= size))
            return false;
        found = true;
    }
    return found;
}
