// Reading a library file's own headers.
#include "install/image_file.h"
#include "install/image_layout.h"
#include <string.h>

// Finds the headers of a 32-bit image in a byte buffer and uses them to judge, lay out or compare
// library files. The public functions all start with ReadHeaders, which bounds-checks the header
// chain and records offsets instead of copying fields, so the same code serves a raw file and a
// mapped image. HeadersEnd then gives the loadability check and the layout one shared idea of how
// far the headers reach. No state is kept between calls.
enum {
    kOptionalFixedSize = 96,  // the optional header up to its data directories
    kOptionalFullSize = 224,  // with all sixteen directory entries
    kEntryPointAt = 16,       // in the optional header
    kSizeOfImageAt = 56,
    kSizeOfHeadersAt = 60,
    kCheckSumAt = 64,
    kSectionHeaderSize = 40,
    kVirtualSizeAt = 8,  // in a section header
    kSectionAddressAt = 12,
    kRawSizeAt = 16,
    kRawAddressAt = 20,
};

// Where the headers of a 32-bit image lie in bytes.
struct ImageHeaders {
    // Offsets from the start of the buffer, to be used only after ReadHeaders returns true; a
    // failed call may leave some unset.
    size_t fileHeader;
    size_t optionalHeader;
    size_t sectionTable;
    size_t sectionCount;
};

static bool ReadHeaders(const unsigned char* bytes, size_t size, ImageHeaders* headers)
{
    if (!Holds(size, 0, kDosHeaderSize) || bytes[0] != 'M' || bytes[1] != 'Z')
        return false;
    // This offset can be any 32-bit value, so it must pass Holds before it is added to a pointer.
    size_t pe = Read32(bytes + kPeOffsetAt);
    if (!Holds(size, pe, 4 + kFileHeaderSize) || memcmp(bytes + pe, "PE\0\0", 4) != 0)
        return false;
    headers->fileHeader = pe + 4;
    headers->optionalHeader = headers->fileHeader + kFileHeaderSize;
    const unsigned char* file = bytes + headers->fileHeader;
    if (Read16(file + kMachineAt) != kMachineI386 || !Holds(size, headers->optionalHeader, kOptionalFixedSize)
        || Read16(bytes + headers->optionalHeader) != kMagicPe32)
        return false;
    // The declared optional header size places the table: with the PE signature at 128, the
    // optional header is at 152, and a size of 224 puts the table at 376.
    headers->sectionTable = headers->optionalHeader + Read16(file + kOptionalSizeAt);
    headers->sectionCount = Read16(file + kSectionCountAt);
    return HoldsTable(size, headers->sectionTable, headers->sectionCount, kSectionHeaderSize);
}

// The end of the headers that the loader reads: the section table and the whole
// optional header (the table may start inside it).
static size_t HeadersEnd(const ImageHeaders& headers)
{
    size_t table = headers.sectionTable + headers.sectionCount * kSectionHeaderSize;
    // ReadHeaders vouches for only the first 96 of these 224 bytes, so the result can lie past the
    // end of a short file.
    size_t optional = headers.optionalHeader + kOptionalFullSize;
    return table > optional ? table : optional;
}

static size_t Smaller(size_t a, size_t b)
{
    return a < b ? a : b;
}

// Copies count bytes from offset of the file to address of the image, as far as both
// reach.
static void CopyPart(const unsigned char* file, size_t fileSize, size_t offset, unsigned char* image,
                     size_t imageSize, size_t address, size_t count)
{
    // Leaving here also keeps the subtractions below from wrapping around.
    if (offset >= fileSize || address >= imageSize)
        return;
    memcpy(image + address, file + offset, Smaller(count, Smaller(fileSize - offset, imageSize - address)));
}

bool IsLoadableImageFile(const unsigned char* file, size_t size)
{
    ImageHeaders headers;
    if (!ReadHeaders(file, size, &headers))
        return false;
    size_t headersEnd = HeadersEnd(headers);
    for (size_t i = 0; i < headers.sectionCount; i++) {
        const unsigned char* section = file + headers.sectionTable + i * kSectionHeaderSize;
        uint32_t address = Read32(section + kSectionAddressAt);
        // With headers ending at 496, a section at address 256 passes if its raw data is also at
        // 256, but fails if that is at 512.
        if (Read32(section + kRawSizeAt) != 0 && address < headersEnd && address != Read32(section + kRawAddressAt))
            return false;
    }
    return true;
}

size_t ImageSizeOf(const unsigned char* file, size_t size)
{
    ImageHeaders headers;
    // The field is returned unchecked, so it may be zero or far larger than the file.
    return ReadHeaders(file, size, &headers) ? Read32(file + headers.optionalHeader + kSizeOfImageAt) : 0;
}

void LayOutImage(const unsigned char* file, size_t fileSize, unsigned char* image, size_t imageSize)
{
    ImageHeaders headers;
    if (!ReadHeaders(file, fileSize, &headers))
        return;
    size_t headersSize = Read32(file + headers.optionalHeader + kSizeOfHeadersAt);
    if (headersSize < HeadersEnd(headers))
        headersSize = HeadersEnd(headers);
    CopyPart(file, fileSize, 0, image, imageSize, 0, headersSize);
    for (size_t i = 0; i < headers.sectionCount; i++) {
        // Section headers come from the file, so a section copied over the image's headers cannot
        // alter this loop.
        const unsigned char* section = file + headers.sectionTable + i * kSectionHeaderSize;
        size_t count = Read32(section + kRawSizeAt);
        size_t virtualSize = Read32(section + kVirtualSizeAt);
        // Raw size 0x600 with virtual size 0x520 copies 0x520 bytes; a larger virtual size leaves
        // the rest as the caller zeroed it.
        if (virtualSize != 0)
            count = Smaller(count, virtualSize);
        CopyPart(file, fileSize, Read32(section + kRawAddressAt), image, imageSize,
                 Read32(section + kSectionAddressAt), count);
    }
}

bool IsImageOfFile(const unsigned char* image, size_t imageSize, const unsigned char* file, size_t fileSize)
{
    ImageHeaders mapped, own;
    if (!ReadHeaders(image, imageSize, &mapped) || !ReadHeaders(file, fileSize, &own))
        return false;
    if (memcmp(image + mapped.fileHeader, file + own.fileHeader, kFileHeaderSize) != 0)
        return false;
    // These all lie within the 96 bytes ReadHeaders checked. The image base is left out, since a
    // loader may rewrite it when relocating.
    static const size_t kFields[] = { kEntryPointAt, kSizeOfImageAt, kSizeOfHeadersAt, kCheckSumAt };
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; i++)
        if (Read32(image + mapped.optionalHeader + kFields[i]) != Read32(file + own.optionalHeader + kFields[i]))
            return false;
    return true;
}
