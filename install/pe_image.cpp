// A library file as the system maps it as an image, read from the file's own bytes, and
// the loader's steps on the mapped image. The system's sizes and addresses are 32-bit
// values that wrap, and so are these.
#include "install/pe_image.h"
#include "install/pe_format.h"
#include <string.h>

enum : uint32_t {
    kPageSize = 0x1000,
    kPageMask = kPageSize - 1,
    kSectorMask = 0x1FF,  // a section's file position is rounded down to 512 bytes
    kDefaultCookie = 0xBB40E64E,
    kDefaultCookie16 = 0xBB40,
};

enum { kCanRead = 1, kCanWrite = 2 };

// A size rounded up to whole pages counted from address's page, as the mapping code rounds.
static uint32_t RoundToPages(uint32_t address, uint32_t size)
{
    return (size + (address & kPageMask) + kPageMask) & ~kPageMask;
}

// A little-endian field of the file; the bytes beyond its end read as zero, as the
// system's reads of a short file leave its buffers.
static uint32_t FileField(const unsigned char* file, size_t size, uint64_t offset, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; i--)
        value = value << 8 | (offset + i < size ? file[offset + i] : 0);
    return value;
}

// One section as the mapping places it.
struct SectionMap {
    uint32_t address;
    uint32_t mapSize;    // its size (the virtual size, else the raw size) in whole pages
    uint32_t written;    // bytes from address the mapping writes: the file's data, then zeros
    uint32_t fileStart;  // where that data starts in the file
    uint32_t fileSize;   // how much of it comes from the file
    uint32_t protectFrom, protectTo;  // the pages whose protection the section sets
    uint32_t flags;
};

static bool IsShared(uint32_t flags)
{
    return (flags & kSectionShared) && (flags & kSectionWrite);
}

static SectionMap SectionOf(const unsigned char* file, uint32_t table, uint32_t index)
{
    const unsigned char* header = file + table + index * kSectionHeaderSize;
    uint32_t virtualSize = Read32(header + kVirtualSizeAt), rawSize = Read32(header + kRawSizeAt);
    uint32_t raw = Read32(header + kRawAddressAt);
    SectionMap section;
    section.address = Read32(header + kSectionAddressAt);
    section.flags = Read32(header + kSectionFlagsAt);
    uint32_t size = virtualSize ? virtualSize : rawSize;
    uint32_t mapSize = RoundToPages(0, size);
    section.mapSize = mapSize;
    section.fileStart = raw & ~kSectorMask;
    section.fileSize = (rawSize + (raw & kSectorMask) + kSectorMask) & ~kSectorMask;
    if (section.fileSize > mapSize)
        section.fileSize = mapSize;
    if (raw == 0)
        section.fileSize = 0;
    if (IsShared(section.flags))
        section.written = mapSize;  // a copy the system makes, mapped whole
    else
        section.written = section.fileSize ? RoundToPages(0, section.fileSize) : 0;
    // Protection is set from the section's address: where that is off a page's start,
    // the system refuses it, and the pages stay as they were.
    section.protectFrom = section.address;
    section.protectTo = section.address & kPageMask ? section.address : section.address + RoundToPages(0, size);
    return section;
}

static int AccessOf(uint32_t flags)
{
    int access = 0;
    if (flags & (kSectionRead | kSectionWrite | kSectionExecute))
        access |= kCanRead;
    if (flags & kSectionWrite)
        access |= kCanWrite;
    return access;
}

// Whether the loader, to relocate the image, makes the page readable and writable: it
// does so for each section's raw size, where that lies within the image (the system
// refuses the rest).
static bool OpenedForRelocation(const MappedImage& image, uint32_t page)
{
    for (uint32_t i = 0; i < image.sectionCount; i++) {
        const unsigned char* header = image.file + image.sectionTable + i * kSectionHeaderSize;
        uint64_t start = Read32(header + kSectionAddressAt) & ~kPageMask;
        uint64_t end = ((uint64_t)Read32(header + kSectionAddressAt) + Read32(header + kRawSizeAt) + kPageMask)
                       & ~(uint64_t)kPageMask;
        if (end > start && end <= image.size && page >= start && page < end)
            return true;
    }
    return false;
}

// What a page of the image allows once mapped: the headers' pages read only, each
// section's pages as its flags say (later sections over earlier ones), the rest of the
// view as it was reserved, readable and writable; while relocating, more.
static int PageAccess(const MappedImage& image, uint32_t page, bool relocating)
{
    if (image.flat || (relocating && OpenedForRelocation(image, page)))
        return kCanRead | kCanWrite;
    int access = kCanRead | kCanWrite;
    if (page < RoundToPages(0, image.headerSize))
        access = kCanRead;
    for (uint32_t i = 0; i < image.sectionCount; i++) {
        SectionMap section = SectionOf(image.file, image.sectionTable, i);
        if (page >= section.protectFrom && page < section.protectTo)
            access = AccessOf(section.flags);
    }
    return access;
}

// Where a page of the image comes from: the file's bytes from data, dataSize of them,
// then zeros. Each section writes whole pages (its data must start a page), so a page
// comes from the last section that wrote it, else from the headers, else it is zeros.
struct PageSource {
    const unsigned char* data;
    uint32_t dataSize;
};

static PageSource SourceOf(const MappedImage& image, uint32_t page)
{
    PageSource none = { image.file, 0 };
    uint64_t at = page, end = image.flat ? image.fileSize : image.headerSize;
    bool found = image.flat;
    for (uint32_t i = image.sectionCount; !found && i-- > 0;) {
        SectionMap section = SectionOf(image.file, image.sectionTable, i);
        uint32_t offset = page - section.address;
        if (page < section.address || offset >= section.written)
            continue;
        if (offset >= section.fileSize)
            return none;  // the zeros after its data
        at = (uint64_t)section.fileStart + offset;
        end = (uint64_t)section.fileStart + section.fileSize;
        found = true;
    }
    if (!found && page >= RoundToPages(0, image.headerSize))
        return none;  // neither a section's nor the headers'
    if (end > image.fileSize)
        end = image.fileSize;  // a read past the file's end leaves zeros
    if (at >= end)
        return none;
    PageSource source = { image.file + at, (uint32_t)(end - at < kPageSize ? end - at : (uint64_t)kPageSize) };
    return source;
}

static bool ReadPages(const MappedImage& image, uint32_t address, void* out, size_t count, bool relocating)
{
    unsigned char* bytes = (unsigned char*)out;
    if (count > image.size || address > image.size - count)
        return false;
    while (count > 0) {
        uint32_t page = address & ~kPageMask, inPage = address & kPageMask;
        uint32_t part = kPageSize - inPage < count ? kPageSize - inPage : (uint32_t)count;
        if (!(PageAccess(image, page, relocating) & kCanRead))
            return false;
        PageSource source = SourceOf(image, page);
        for (uint32_t i = 0; i < part; i++)
            bytes[i] = inPage + i < source.dataSize ? source.data[inPage + i] : 0;
        bytes += part;
        address += part;
        count -= part;
    }
    return true;
}

bool ReadImage(const MappedImage& image, uint32_t address, void* out, size_t count)
{
    return ReadPages(image, address, out, count, false);
}

static bool ReadImage32(const MappedImage& image, uint32_t address, uint32_t* value, bool relocating = false)
{
    unsigned char bytes[4];
    if (!ReadPages(image, address, bytes, sizeof bytes, relocating))
        return false;
    *value = Read32(bytes);
    return true;
}

// The checks made when the image section is created, on the file as read: the headers
// and the section table lie within the file and the image, at most 96 sections, and the
// shared sections' data (which the system copies then) lies within the file. Sets the
// image's size, headers' size and section table.
static bool MakesImageSection(const unsigned char* file, size_t size, MappedImage* image)
{
    if (size < kDosHeaderSize || file[0] != 'M' || file[1] != 'Z')
        return false;
    uint32_t pe = Read32(file + kPeOffsetAt);
    if (pe >= 0x80000000u || !Holds(size, pe, kSignatureSize + kFileHeaderSize) || memcmp(file + pe, "PE\0\0", 4) != 0)
        return false;
    const unsigned char* fileHeader = file + pe + kSignatureSize;
    uint64_t optional = (uint64_t)pe + kSignatureSize + kFileHeaderSize;
    uint32_t sectionCount = Read16(fileHeader + kSectionCountAt);
    if (FileField(file, size, optional, 2) != kMagicPe32 || Read16(fileHeader + kMachineAt) != kMachineI386
        || sectionCount > kMaxSections)
        return false;
    uint32_t viewSize = RoundToPages(0, FileField(file, size, optional + kSizeOfImageAt, 4));
    uint64_t table = optional + Read16(fileHeader + kOptionalSizeAt);
    uint64_t tableEnd = table + (uint64_t)sectionCount * kSectionHeaderSize;
    if (tableEnd > viewSize || (sectionCount > 0 && tableEnd > size))
        return false;
    for (uint32_t i = 0; i < sectionCount; i++) {
        SectionMap section = SectionOf(file, (uint32_t)table, i);
        // The copy reads the data whole, but for less than 512 bytes at the file's end.
        if (IsShared(section.flags) && section.fileSize
            && (section.fileStart >= size || (uint64_t)section.fileStart + section.fileSize >= size + 0x200))
            return false;
    }
    uint32_t headerSize = FileField(file, size, optional + kSizeOfHeadersAt, 4);
    if (tableEnd > headerSize)
        headerSize = (uint32_t)tableEnd;
    image->file = file;
    image->fileSize = size;
    image->size = viewSize;
    image->headerSize = headerSize < size ? headerSize : (uint32_t)size;
    image->sectionTable = (uint32_t)table;
    image->sectionCount = sectionCount;
    image->base = FileField(file, size, optional + kImageBaseAt, 4);
    image->flat = (FileField(file, size, optional + kSectionAlignmentAt, 4) & kPageMask) != 0;
    return true;
}

// A field of the headers as mapped at address 0: the file's bytes there, zeros after.
static uint32_t HeaderField(const MappedImage& image, uint64_t offset, int width)
{
    return FileField(image.file, image.headerSize, offset, width);
}

bool MapImageFile(const unsigned char* file, size_t size, MappedImage* image)
{
    if (!MakesImageSection(file, size, image))
        return false;
    // The NT headers and the section table must lie within the headers' pages.
    uint32_t headerEnd = RoundToPages(0, image->headerSize);
    uint64_t pe = Read32(file + kPeOffsetAt);
    if (pe + kNtHeadersSize > headerEnd
        || (uint64_t)image->sectionTable + (uint64_t)image->sectionCount * kSectionHeaderSize > headerEnd)
        return false;
    if (image->flat) {
        // The file is mapped whole at address 0, so each section's data must already be
        // at its address.
        uint64_t optional = pe + kSignatureSize + kFileHeaderSize;
        if (HeaderField(*image, optional + kFileAlignmentAt, 4)
            != HeaderField(*image, optional + kSectionAlignmentAt, 4))
            return false;
        for (uint32_t i = 0; i < image->sectionCount; i++) {
            const unsigned char* header = file + image->sectionTable + i * kSectionHeaderSize;
            if (Read32(header + kSectionAddressAt) != Read32(header + kRawAddressAt))
                return false;
        }
        return true;
    }
    for (uint32_t i = 0; i < image->sectionCount; i++) {
        const unsigned char* header = file + image->sectionTable + i * kSectionHeaderSize;
        uint32_t raw = Read32(header + kRawAddressAt);
        SectionMap section = SectionOf(file, image->sectionTable, i);
        uint32_t end = section.address + RoundToPages(section.address, section.mapSize);
        if (section.address > image->size || end > image->size || end < section.address)
            return false;  // beyond the image
        // Data can be mapped only at a page's start, and the shared copy only whole.
        if (IsShared(section.flags)) {
            if (section.mapSize == 0 || (section.address & kPageMask))
                return false;
            continue;
        }
        if (section.fileSize == 0)
            continue;
        uint32_t fileEnd = section.fileStart + section.fileSize;
        if (raw >= size || fileEnd > ((size + kSectorMask) & ~(size_t)kSectorMask) || fileEnd < section.fileStart
            || (section.address & kPageMask))
            return false;  // data beyond the file, or at an unaligned address
    }
    return true;
}

void ImageOfModule(const unsigned char* module, size_t size, MappedImage* image)
{
    image->file = module;
    image->fileSize = size;
    image->size = (uint32_t)size;
    image->headerSize = (uint32_t)size;
    image->sectionTable = 0;
    image->sectionCount = 0;
    image->base = (uint32_t)(size_t)module;
    image->flat = true;
}

// The NT headers as the loader finds them again in the mapped image, from its own DOS
// header; false where they cannot be read (the loader then fails or faults).
static bool MappedNtHeaders(const MappedImage& image, unsigned char headers[kNtHeadersSize])
{
    unsigned char dos[kDosHeaderSize];
    if (!ReadImage(image, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    return ReadImage(image, Read32(dos + kPeOffsetAt), headers, kNtHeadersSize)
           && memcmp(headers, "PE\0\0", 4) == 0;
}

// A data directory entry of the mapped headers as the loader reads it: the layout its
// magic says; false where there is none.
static bool Directory(const unsigned char headers[kNtHeadersSize], uint32_t index, uint32_t* address, uint32_t* size)
{
    const unsigned char* optional = headers + kSignatureSize + kFileHeaderSize;
    uint32_t magic = Read16(optional), countAt = kDirectoryCountAt, entriesAt = kDirectoriesAt;
    if (magic == kMagicPe32Plus) {
        countAt = kDirectoryCountAt64;
        entriesAt = kDirectoriesAt64;
    } else if (magic != kMagicPe32) {
        return false;
    }
    if (index >= Read32(optional + countAt))
        return false;
    *address = Read32(optional + entriesAt + index * kDirectoryEntrySize);
    *size = Read32(optional + entriesAt + index * kDirectoryEntrySize + 4);
    return *address != 0;
}

// Whether width bytes at address can be written, now or while relocating.
static bool CanWrite(const MappedImage& image, uint32_t address, uint32_t width, bool relocating)
{
    if (address > image.size || width > image.size - address)
        return false;
    for (uint32_t at = address & ~kPageMask; at < address + width; at += kPageSize)
        if (!(PageAccess(image, at, relocating) & kCanWrite))
            return false;
    return true;
}

// A 32-bit value of the image that the relocations may change: the security cookie's
// address, which the loader reads after relocating.
struct Watched {
    uint32_t address;
    uint32_t value;
};

// Applies a relocation of kind at target to the watched value, where it changes it.
static void Fixup(Watched* watched, uint32_t kind, uint32_t target, uint32_t delta)
{
    uint32_t low = watched->value & 0xFFFF, high = watched->value >> 16;
    uint32_t add = kind == 3 ? delta : kind == 1 ? delta >> 16 : delta & 0xFFFF;
    if (kind == 3 && target == watched->address)
        watched->value += delta;
    else if (kind != 3 && target == watched->address)
        watched->value = high << 16 | ((low + add) & 0xFFFF);
    else if (kind != 3 && target == watched->address + 2)
        watched->value = ((high + add) & 0xFFFF) << 16 | low;
}

// One relocation entry of the block for page: padding, or a kind the loader knows at a
// place it can write, which may change the watched value.
static bool Relocation(const MappedImage& image, uint32_t entry, uint32_t page, uint32_t delta, Watched* watched)
{
    uint32_t kind = entry >> 12, target = page + (entry & 0xFFF);
    if (kind == 0)
        return true;
    if (kind > 3 || !CanWrite(image, target, kind == 3 ? 4 : 2, true))
        return false;
    Fixup(watched, kind, target, delta);
    return true;
}

// The loader's relocation of an image mapped at module rather than at its base: refused
// where the file has none; each block's entries of a kind it knows, within the image
// and writable. The loader walks the blocks by address, in 32 bits.
static bool Relocates(const MappedImage& image, const unsigned char headers[kNtHeadersSize], uint32_t module,
                      uint32_t imageSize, Watched* watched)
{
    const unsigned char* fileHeader = headers + kSignatureSize;
    const unsigned char* optional = fileHeader + kFileHeaderSize;
    uint32_t characteristics = Read16(fileHeader + kCharacteristicsAt);
    if (Read32(optional + kSectionAlignmentAt) < kPageSize || !(characteristics & kDll))
        return true;  // not relocated: mapped whole, or a program's image
    if (characteristics & kRelocsStripped)
        return false;
    const unsigned char* entry = optional + kDirectoriesAt + kRelocationDirectory * kDirectoryEntrySize;
    uint32_t address = Read32(entry), size = Read32(entry + 4), delta = module - Read32(optional + kImageBaseAt);
    if (size == 0)
        return true;
    if (address == 0 || Read16(fileHeader + kSectionCountAt) > kMaxSections)
        return false;
    uint32_t end = module + address + size;
    for (uint32_t at = module + address; at < end - kRelocationBlockSize;) {
        uint32_t page, blockSize;
        if (!ReadImage32(image, at - module + kRelocationBlockSizeAt, &blockSize, true))
            return false;
        if (blockSize == 0)
            break;
        if (!ReadImage32(image, at - module, &page, true) || page >= imageSize)
            return false;
        uint32_t count = (blockSize - kRelocationBlockSize) / 2;
        at += kRelocationBlockSize;
        // The entries a page at a time: those past a page's data from the file are zeros,
        // which change nothing (a block's count may be huge).
        while (count > 0) {
            uint32_t here = at - module, inPage = here & kPageMask;
            if (here >= image.size || !(PageAccess(image, here & ~kPageMask, true) & kCanRead))
                return false;
            PageSource source = SourceOf(image, here & ~kPageMask);
            uint32_t entries = (kPageSize - inPage) / 2, room = (image.size - here) / 2;
            entries = entries < room ? entries : room;
            entries = entries < count ? entries : count;
            if (entries == 0) {
                unsigned char bytes[2];  // an entry across two pages, or the view's end
                if (!ReadPages(image, here, bytes, 2, true) || !Relocation(image, Read16(bytes), page, delta, watched))
                    return false;
                entries = 1;
            }
            for (uint32_t i = 0; i < entries && inPage + 2 * i < source.dataSize; i++) {
                uint32_t offset = inPage + 2 * i;
                uint32_t high = offset + 1 < source.dataSize ? source.data[offset + 1] : 0;
                uint32_t value = source.data[offset] | high << 8;
                if (!Relocation(image, value, page, delta, watched))
                    return false;
            }
            at += 2 * entries;
            count -= entries;
        }
    }
    return true;
}

bool LoaderAccepts(const MappedImage& image, uint32_t module)
{
    unsigned char headers[kNtHeadersSize];
    if (!MappedNtHeaders(image, headers))
        return false;
    const unsigned char* optional = headers + kSignatureSize + kFileHeaderSize;
    uint32_t imageSize = RoundToPages(0, Read32(optional + kSizeOfImageAt));
    // The security cookie: where the load configuration names one, the loader reads its
    // address (as relocated), and where that is in the image and the value there is
    // still the default one, writes a new one there.
    uint32_t config = 0, configSize = 0;
    bool cookie = Directory(headers, kLoadConfigDirectory, &config, &configSize) && configSize >= kSecurityCookieAt + 4;
    Watched address = { config + kSecurityCookieAt, 0 };
    if (cookie && !ReadImage32(image, address.address, &address.value))
        return false;
    if (module != Read32(optional + kImageBaseAt) && !Relocates(image, headers, module, imageSize, &address))
        return false;
    uint32_t at = address.value - module, value;
    if (!cookie || address.value == 0 || address.value < module || address.value > module + imageSize - 4)
        return true;
    if (!ReadImage32(image, at, &value))
        return false;
    return (value != kDefaultCookie && value != kDefaultCookie16) || CanWrite(image, at, 4, false);
}

// strcmp of the name at address in the image with name; false where the image's name
// cannot be read to the byte that decides.
static bool CompareName(const MappedImage& image, uint32_t address, const char* name, int* order)
{
    for (uint32_t i = 0;; i++) {
        unsigned char c;
        if (!ReadImage(image, address + i, &c, 1))
            return false;
        unsigned char wanted = (unsigned char)name[i];
        if (c != wanted || c == 0) {
            *order = (int)c - (int)wanted;
            return true;
        }
    }
}

// The export at index of the function table (the ordinal less the base).
static ExportKind ExportAt(const MappedImage& image, uint32_t moduleBase, uint32_t directory, uint32_t directorySize,
                           uint32_t index, char forward[kForwardSize])
{
    uint32_t count, functions, function;
    if (!ReadImage32(image, directory + kFunctionCountAt, &count)
        || !ReadImage32(image, directory + kFunctionsAt, &functions)
        || index >= count || !ReadImage32(image, functions + 4 * index, &function) || function == 0)
        return kNoExport;
    // A function whose address lies in the export directory is a forwarder's text; the
    // loader compares the addresses as mapped, in 32 bits.
    uint32_t at = moduleBase + function, start = moduleBase + directory;
    if (!(at >= start && at < start + directorySize))
        return kExportedFunction;
    for (uint32_t i = 0; i < kForwardSize; i++) {
        if (!ReadImage(image, function + i, &forward[i], 1))
            return kNoExport;
        if (forward[i] == '\0')
            return kForwardedExport;
    }
    return kNoExport;  // longer than any name the loader would find
}

ExportKind FindExport(const MappedImage& image, uint32_t moduleBase, const char* name, uint32_t ordinal,
                      char forward[kForwardSize])
{
    unsigned char headers[kNtHeadersSize];
    uint32_t directory, directorySize;
    if (!MappedNtHeaders(image, headers) || !Directory(headers, kExportDirectory, &directory, &directorySize))
        return kNoExport;
    if (!name) {
        uint32_t base;
        if (!ReadImage32(image, directory + kOrdinalBaseAt, &base))
            return kNoExport;
        return ExportAt(image, moduleBase, directory, directorySize, ordinal - base, forward);
    }
    uint32_t ordinals, names, nameCount;
    if (!ReadImage32(image, directory + kOrdinalsAt, &ordinals) || !ReadImage32(image, directory + kNamesAt, &names)
        || !ReadImage32(image, directory + kNameCountAt, &nameCount))
        return kNoExport;
    // The loader's binary search, in its signed 32-bit arithmetic: past 2^30 names the
    // sum of the bounds wraps, and the loader reads before the name table.
    int32_t low = 0, high = (int32_t)(nameCount - 1);
    while (low <= high) {
        int32_t middle = (int32_t)((uint32_t)low + (uint32_t)high) / 2;
        uint32_t at;
        int order;
        if (middle < 0 || !ReadImage32(image, names + 4 * (uint32_t)middle, &at)
            || !CompareName(image, at, name, &order))
            return kNoExport;
        if (order == 0) {
            unsigned char index[2];
            if (!ReadImage(image, ordinals + 2 * (uint32_t)middle, index, 2))
                return kNoExport;
            return ExportAt(image, moduleBase, directory, directorySize, Read16(index), forward);
        }
        if (order > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return kNoExport;
}
