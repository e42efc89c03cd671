// The loader's reading of a mapped library image. The loader's addresses are 32-bit
// pointers that wrap, and so are the offsets here: an offset is the address less the
// view's base, in 32 bits.
#include "install/pe_image.h"
#include "install/pe_format.h"
#include <string.h>

enum : uint32_t { kPageSize = 0x1000, kPageMask = kPageSize - 1 };

static uint32_t AddressOf(const ImageView& view)
{
    return (uint32_t)(uintptr_t)view.base;
}

// Whether count bytes at offset lie within the view and allow access.
static bool Allows(const ImageView& view, uint32_t offset, uint64_t count, int access)
{
    return offset + count <= view.size && view.accessible(view.base + offset, (size_t)count, access) == count;
}

bool ReadView(const ImageView& view, uint32_t offset, void* out, size_t count)
{
    if (!Allows(view, offset, count, kCanRead))
        return false;
    memcpy(out, view.base + offset, count);
    return true;
}

static bool ReadView32(const ImageView& view, uint32_t offset, uint32_t* value)
{
    unsigned char bytes[4];
    if (!ReadView(view, offset, bytes, sizeof bytes))
        return false;
    *value = Read32(bytes);
    return true;
}

// The NT headers that RtlImageNtHeader finds from the DOS header, and their offset.
static bool NtHeaders(const ImageView& view, unsigned char nt[kNtHeadersSize], uint32_t* at)
{
    unsigned char dos[kDosHeaderSize];
    if (!ReadView(view, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    *at = Read32(dos + kPeOffsetAt);
    return ReadView(view, *at, nt, kNtHeadersSize) && memcmp(nt, "PE\0\0", 4) == 0;
}

// A data directory entry as RtlImageDirectoryEntryToData reads it for an image; false
// where there is none. The system maps only 32-bit images in a 32-bit process.
static bool Directory(const unsigned char nt[kNtHeadersSize], uint32_t index, uint32_t* address, uint32_t* size)
{
    const unsigned char* optional = nt + kOptionalAt;
    if (Read16(optional) != kMagicPe32 || index >= Read32(optional + kDirectoryCountAt))
        return false;
    *address = Read32(optional + kDirectoriesAt + index * kDirectoryEntrySize);
    *size = Read32(optional + kDirectoriesAt + index * kDirectoryEntrySize + 4);
    return *address != 0;
}

// Before relocating, perform_relocations makes each section's raw data readable and
// writable (NtProtectVirtualMemory, which refuses a range beyond the view: so is it
// asked here for those within the view only). False where the section table, which it
// reads from the mapped headers, cannot be read (the loader faults).
static bool OpenSections(const ImageView& view, const unsigned char nt[kNtHeadersSize], uint32_t ntAt)
{
    uint32_t table = ntAt + kOptionalAt + Read16(nt + kSignatureSize + kOptionalSizeAt);
    for (uint32_t i = 0; i < Read16(nt + kSignatureSize + kSectionCountAt); i++) {
        unsigned char header[kSectionHeaderSize];
        if (!ReadView(view, table + i * kSectionHeaderSize, header, sizeof header))
            return false;
        uint32_t address = Read32(header + kSectionAddressAt);
        uint64_t from = address & ~kPageMask;
        uint64_t to = ((uint64_t)address + Read32(header + kRawSizeAt) + kPageMask) & ~(uint64_t)kPageMask;
        if (to > from && to <= view.size)
            view.open(view.base + from, (size_t)(to - from));
    }
    return true;
}

// One entry of a relocation block for page, as LdrProcessRelocationBlock takes it:
// padding, or a kind it knows at a place it can write.
static bool Relocation(const ImageView& view, uint32_t entry, uint32_t page)
{
    uint32_t kind = entry >> 12;
    return kind == 0 || (kind <= 3 && Allows(view, page + (entry & 0xFFF), kind == 3 ? 4 : 2, kCanRead | kCanWrite));
}

// Wine's perform_relocations, for a view that is not at the base the mapped headers
// name: refused where the file has no relocations; the blocks walked by address in 32
// bits, each within the image, each entry of a kind the loader knows and writable.
static bool Relocates(const ImageView& view, const unsigned char nt[kNtHeadersSize], uint32_t ntAt)
{
    const unsigned char* optional = nt + kOptionalAt;
    uint32_t module = AddressOf(view), characteristics = Read16(nt + kSignatureSize + kCharacteristicsAt);
    if (Read32(optional + kImageBaseAt) == module)
        return true;  // at its base, or moved and fixed up by the system itself
    if (Read32(optional + kSectionAlignmentAt) < kPageSize || !(characteristics & kDll))
        return true;  // never relocated: mapped whole, or a program's image
    if (characteristics & kRelocsStripped)
        return false;
    const unsigned char* entry = optional + kDirectoriesAt + kRelocationDirectory * kDirectoryEntrySize;
    uint32_t address = Read32(entry), size = Read32(entry + 4);
    if (size == 0)
        return true;
    if (address == 0 || Read16(nt + kSignatureSize + kSectionCountAt) > kMaxSections || !OpenSections(view, nt, ntAt))
        return false;
    uint32_t imageSize = (Read32(optional + kSizeOfImageAt) + kPageMask) & ~kPageMask;  // in whole pages
    uint32_t end = module + address + size;
    for (uint32_t at = module + address; at < end - kRelocationBlockSize;) {
        uint32_t offset = at - module;
        if (!Allows(view, offset, kRelocationBlockSize, kCanRead))
            return false;
        uint32_t page = Read32(view.base + offset), blockSize = Read32(view.base + offset + 4);
        if (blockSize == 0)
            break;
        // Any entry that fails fails the whole, so the entries are read in one.
        uint32_t count = (blockSize - kRelocationBlockSize) / 2;
        offset += kRelocationBlockSize;
        if (page >= imageSize || !Allows(view, offset, 2 * (uint64_t)count, kCanRead))
            return false;
        for (uint32_t i = 0; i < count; i++, offset += 2)
            if (!Relocation(view, Read16(view.base + offset), page))
                return false;
        at = module + offset;
    }
    return true;
}

bool LoaderAccepts(const ImageView& view)
{
    unsigned char nt[kNtHeadersSize];
    uint32_t at;
    return NtHeaders(view, nt, &at) && Relocates(view, nt, at);
}

// strcmp of the name at offset in the view with name; false where the view's name
// cannot be read to the byte that decides.
static bool CompareName(const ImageView& view, uint32_t offset, const char* name, int* order)
{
    size_t wanted = strlen(name) + 1;
    if (offset >= view.size)
        return false;
    if (wanted > view.size - offset)
        wanted = view.size - offset;
    const unsigned char* own = view.base + offset;
    size_t readable = view.accessible(own, wanted, kCanRead);
    for (size_t i = 0; i < readable; i++) {
        unsigned char c = own[i], w = (unsigned char)name[i];
        if (c != w || c == 0) {
            *order = (int)c - (int)w;
            return true;
        }
    }
    return false;
}

// The export at index of the function table (the ordinal less the base), as
// find_ordinal_export reads it.
static Export ExportAt(const ImageView& view, uint32_t directory, uint32_t directorySize, uint32_t index)
{
    Export found = { kNoExport, index, NULL };
    uint32_t count, functions, function;
    if (!ReadView32(view, directory + kFunctionCountAt, &count) || index >= count
        || !ReadView32(view, directory + kFunctionsAt, &functions)
        || !ReadView32(view, functions + 4 * index, &function) || function == 0)
        return found;
    // A function whose address lies in the export directory is a forwarder's text; the
    // loader compares the addresses as mapped, in 32 bits.
    uint32_t at = AddressOf(view) + function, start = AddressOf(view) + directory;
    found.kind = kExportedFunction;
    if (!(at >= start && at < start + directorySize))
        return found;
    found.kind = kNoExport;
    if (function >= view.size)
        return found;
    const unsigned char* text = view.base + function;
    if (memchr(text, 0, view.accessible(text, view.size - function, kCanRead))) {
        found.kind = kForwardedExport;
        found.forward = (const char*)text;
    }
    return found;
}

Export FindExport(const ImageView& view, const char* name, uint32_t ordinal)
{
    Export none = { kNoExport, 0, NULL };
    unsigned char nt[kNtHeadersSize];
    uint32_t ntAt, directory, directorySize;
    if (!NtHeaders(view, nt, &ntAt) || !Directory(nt, kExportDirectory, &directory, &directorySize))
        return none;
    if (!name) {
        uint32_t base;
        if (!ReadView32(view, directory + kOrdinalBaseAt, &base))
            return none;
        return ExportAt(view, directory, directorySize, ordinal - base);
    }
    uint32_t ordinals, names, nameCount;
    if (!ReadView32(view, directory + kOrdinalsAt, &ordinals) || !ReadView32(view, directory + kNamesAt, &names)
        || !ReadView32(view, directory + kNameCountAt, &nameCount))
        return none;
    // find_named_export's binary search, in its signed 32-bit arithmetic: past 2^30
    // names the sum of the bounds wraps, and the loader reads before the name table.
    int32_t low = 0, high = (int32_t)(nameCount - 1);
    while (low <= high) {
        int32_t middle = (int32_t)((uint32_t)low + (uint32_t)high) / 2;
        uint32_t at;
        int order;
        if (middle < 0 || !ReadView32(view, names + 4 * (uint32_t)middle, &at) || !CompareName(view, at, name, &order))
            return none;
        if (order == 0) {
            unsigned char index[2];
            if (!ReadView(view, ordinals + 2 * (uint32_t)middle, index, 2))
                return none;
            return ExportAt(view, directory, directorySize, Read16(index));
        }
        if (order > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return none;
}
