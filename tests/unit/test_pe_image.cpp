// The image a library file maps to, and the loader's reading of it, on a small library
// laid out as a linker lays one out, one field changed at a time. The file's buffer is
// exactly its size, so the host build's sanitizers catch any read beyond it.
#include "install/pe_image.h"
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

// Bytes stands for a whole file or a module's memory. A case starts from the valid library that
// LibraryFile builds, Edited overwrites the fields under test and may cut the end off, and Maps
// turns the result into a MappedImage. The tests then ask that image what can be read, whether the
// loader would take it at a given address, or what an export name or ordinal leads to. Since the
// cases share one starting library, a change to its layout or values shifts the numbers they rely
// on.
typedef std::vector<unsigned char> Bytes;

// Headers in the file's first 0x200 bytes; .text (file 0x200, image 0x1000) holds the
// code, .edata (file 0x400, image 0x2000) the export directory of "other" and "patch",
// .reloc (file 0x600, image 0x3000) one relocation of the code.
enum : uint32_t {
    // These are file offsets, derived from one another so that moving kPe moves the header fields
    // with it. With kPe at 0x80 the optional header starts at 0x98, the section headers at 0x178,
    // and the third one ends at 0x1F0, inside the 0x200 bytes of headers.
    kPe = 0x80,
    kFileHeader = kPe + 4,
    kCharacteristics = kFileHeader + 18,
    kOptional = kFileHeader + 20,
    kImageBase = kOptional + 28,
    kSectionAlignment = kOptional + 32,
    kFileAlignment = kOptional + 36,
    kSizeOfImage = kOptional + 56,
    kSizeOfHeaders = kOptional + 60,
    kDirectoryCount = kOptional + 92,
    kExportEntry = kOptional + 96,
    kRelocationEntry = kOptional + 96 + 5 * 8,
    kLoadConfigEntry = kOptional + 96 + 10 * 8,
    // 0xE0 is the 96 bytes before the directories plus 16 directories of 8 bytes. It must agree
    // with the optional header size that LibraryFile writes, because the section table is found
    // through that field.
    kText = kOptional + 0xE0,  // the section headers
    kEdata = kText + 40,
    kReloc = kEdata + 40,
    // This offset and the four after it are relative to a section header, so they are used as a
    // sum such as kEdata + kFlags, not alone.
    kVirtualSize = 8,  // in a section header
    kAddress = 12,
    kRawSize = 16,
    kRawAddress = 20,
    kFlags = 36,
    kFileSize = 0x800,
    kImageSize = 0x4000,
    kBase = 0x10000000,
    kCode = 0x1000,
    kDirectory = 0x2000,  // in the image; 0x400 in the file
    kDirectoryFile = 0x400,
    // The tables follow the 40-byte (0x28) directory: two 4-byte function addresses, two 4-byte
    // name addresses, then two 2-byte ordinals ending at 0x3C. The texts start at 0x40, and the
    // forwarder's ends at 0x76, within kDirectorySize, which is what makes an address pointing at
    // it a forwarder.
    kFunctions = kDirectory + 0x28,
    kNames = kDirectory + 0x30,
    kOrdinals = kDirectory + 0x38,
    kOtherName = kDirectory + 0x50,
    kPatchName = kDirectory + 0x58,
    kForwarder = kDirectory + 0x60,
    kDirectorySize = 0x80,
    kRelocations = 0x3000,  // in the image; 0x600 in the file
    kRelocationFile = 0x600,
    kElsewhere = 0x01000000,  // an address the image is not based at
};

// Writes the low width bytes, lowest first, as PE fields are stored: 0x14C with width 2 becomes 4C
// 01. The vector does not grow, so offset + width must lie within it.
static void Put(Bytes* bytes, uint32_t offset, uint32_t value, int width = 4)
{
    for (int i = 0; i < width; i++)
        (*bytes)[offset + i] = (unsigned char)(value >> (8 * i));
}

// Copies the terminating zero too, which the export names need. For "PE" it supplies the third
// byte of the four-byte signature, and the fourth is already zero.
static void PutText(Bytes* bytes, uint32_t offset, const char* text)
{
    memcpy(&(*bytes)[offset], text, strlen(text) + 1);
}

// The name is copied without a terminator into an 8-byte field that is already zero, so it may be
// at most 8 characters. Virtual and raw sizes are both 0x200, which leaves the rest of the
// section's page to be read as zeros.
static void PutSection(Bytes* file, uint32_t header, const char* name, uint32_t address, uint32_t raw,
                       uint32_t flags)
{
    memcpy(&(*file)[header], name, strlen(name));
    Put(file, header + kVirtualSize, 0x200);
    Put(file, header + kAddress, address);
    Put(file, header + kRawSize, 0x200);
    Put(file, header + kRawAddress, raw);
    Put(file, header + kFlags, flags);
}

static Bytes LibraryFile()
{
    // Fields not written below stay zero, and several cases depend on that, such as the empty load
    // configuration entry and the unused second relocation.
    Bytes file(kFileSize, 0);
    PutText(&file, 0, "MZ");
    Put(&file, 60, kPe);
    PutText(&file, kPe, "PE");
    Put(&file, kFileHeader, 0x14C, 2);
    // Cases lower this count to 1 or 0 to drop sections from the end of the table; the headers of
    // the dropped ones stay in the file but no longer count.
    Put(&file, kFileHeader + 2, 3, 2);  // sections
    // The section table starts this far past kOptional. Raised to 0x700, it starts at 0x798 and
    // its three headers of 40 bytes end at 0x810, beyond the 0x800 bytes of the file.
    Put(&file, kFileHeader + 16, 0xE0, 2);
    // Bit 0x2000 marks a library and bit 0x0001 says the relocations were stripped. So 0x2103 in a
    // later case is a stripped library, and 0x0103 is a program.
    Put(&file, kCharacteristics, 0x2102, 2);  // a library
    Put(&file, kOptional, 0x10B, 2);
    Put(&file, kImageBase, kBase);
    Put(&file, kSectionAlignment, 0x1000);
    Put(&file, kFileAlignment, 0x200);
    Put(&file, kSizeOfImage, kImageSize);
    Put(&file, kSizeOfHeaders, 0x200);
    Put(&file, kDirectoryCount, 16);
    Put(&file, kExportEntry, kDirectory);
    Put(&file, kExportEntry + 4, kDirectorySize);
    Put(&file, kRelocationEntry, kRelocations);
    Put(&file, kRelocationEntry + 4, 12);
    PutSection(&file, kText, ".text", 0x1000, 0x200, 0x60000020);  // code, read, execute
    PutSection(&file, kEdata, ".edata", kDirectory, kDirectoryFile, 0x40000040);  // data, read
    PutSection(&file, kReloc, ".reloc", kRelocations, kRelocationFile, 0x42000040);
    file[0x200] = 0xC3;  // the code
    // Directory fields hold image addresses but are written at file offsets; subtracting shift,
    // 0x1C00, converts one to the other, so kFunctions at 0x2028 is written at 0x428.
    const uint32_t directory = kDirectoryFile, shift = kDirectory - kDirectoryFile;
    Put(&file, directory + 12, kDirectory + 0x40);  // the library's name
    // With a base of 1 the two functions have ordinals 1 and 2. The ordinal table further down
    // holds indexes without the base, so "patch" has index 1 there and ordinal 2 when asked for by
    // number.
    Put(&file, directory + 16, 1);  // base
    Put(&file, directory + 20, 2);  // functions
    Put(&file, directory + 24, 2);  // names
    Put(&file, directory + 28, kFunctions);
    Put(&file, directory + 32, kNames);
    Put(&file, directory + 36, kOrdinals);
    Put(&file, kFunctions - shift, kCode);
    Put(&file, kFunctions - shift + 4, kCode);
    // The names must be in sorted order, "other" before "patch", for the binary search to find
    // both.
    Put(&file, kNames - shift, kOtherName);
    Put(&file, kNames - shift + 4, kPatchName);
    Put(&file, kOrdinals - shift, 0, 2);
    Put(&file, kOrdinals - shift + 2, 1, 2);
    PutText(&file, kDirectory + 0x40 - shift, "library.dll");
    PutText(&file, kOtherName - shift, "other");
    PutText(&file, kPatchName - shift, "patch");
    PutText(&file, kForwarder - shift, "KERNEL32.GetTickCount");
    // The block covers the page at 0x1000 and is 12 bytes long: 8 of header and two 2-byte
    // entries. 0x3010 is kind 3, a 32-bit address, at offset 0x010 of the page; the second entry
    // stays 0, which is padding.
    Put(&file, kRelocationFile, kCode);  // one block: a 32-bit address at 0x1010
    Put(&file, kRelocationFile + 4, 12);
    Put(&file, kRelocationFile + 8, 0x3010, 2);
    return file;
}

// A field changed: width bytes at offset.
struct Edit {
    Edit(uint32_t at, uint32_t to, int bytes = 4) : offset(at), value(to), width(bytes) {}
    uint32_t offset;
    uint32_t value;
    int width;
};

// The edits are applied in order, a later one winning where two overlap, and before the resize, so
// an edit may lie in the part that is then cut off.
static Bytes Edited(std::initializer_list<Edit> edits, size_t size = kFileSize)
{
    Bytes file = LibraryFile();
    for (const Edit& edit : edits)
        Put(&file, edit.offset, edit.value, edit.width);
    file.resize(size);
    return file;
}

static bool Maps(const Bytes& file, MappedImage* image)
{
    return MapImageFile(file.data(), file.size(), image);
}

// Each row changes the valid library just enough to reach one rule, and the rows expected to map
// mark the near side of a limit.
TEST(PeImage, WhichFilesMap)
{
    // Sizes are rounded before they are compared. A virtual size of 0x1001 at 0x3000 takes two
    // pages and ends at 0x5000, past the image's 0x4000, while 0xFFFFFFFF rounded up to a page
    // wraps to 0. A file of 0x780 bytes still covers raw data ending at 0x800, since it rounds up
    // to a multiple of 512; one of 0x600 bytes does not.
    const struct {
        const char* name;
        Bytes file;
        bool maps;
    } cases[] = {
        { "as the linker made it", Edited({}), true },
        { "no MZ", Edited({ { 0, 'N', 1 } }), false },
        { "NT headers beyond the file", Edited({ { 60, kFileSize - 20 } }), false },
        { "no PE signature", Edited({ { kPe, 'Q', 1 } }), false },
        { "a 64-bit machine", Edited({ { kFileHeader, 0x8664, 2 } }), false },
        { "a 64-bit optional header", Edited({ { kOptional, 0x20B, 2 } }), false },
        { "97 sections", Edited({ { kFileHeader + 2, 97, 2 } }), false },
        { "a section table beyond the file", Edited({ { kFileHeader + 16, 0x700, 2 } }), false },
        { "no sections", Edited({ { kFileHeader + 2, 0, 2 } }), true },
        { "a section beyond the image's size", Edited({ { kReloc + kAddress, kImageSize } }), false },
        { "a section that ends beyond it", Edited({ { kReloc + kVirtualSize, 0x1001 } }), false },
        { "a virtual size that wraps to nothing", Edited({ { kEdata + kVirtualSize, 0xFFFFFFFF } }), true },
        { "raw data beyond the file", Edited({ { kReloc + kRawAddress, kFileSize } }), false },
        { "raw data into the file's last 512 bytes", Edited({}, kFileSize - 0x80), true },
        { "raw data beyond them", Edited({}, kFileSize - 0x200), false },
        // The raw size is read up to the virtual size, whole pages of it.
        { "a raw size beyond the file", Edited({ { kEdata + kRawSize, 0xFFFF0200 } }), false },
        { "data at an address off a page", Edited({ { kReloc + kAddress, kCode + 0x10 } }), false },
        { "no data at an address off a page",
          Edited({ { kReloc + kAddress, kCode + 0x10 }, { kReloc + kRawAddress, 0 } }), true },
        { "shared writable data beyond the file",
          Edited({ { kReloc + kFlags, 0xD0000040 }, { kReloc + kRawAddress, kFileSize + 0x200 } }), false },
        { "shared writable data off a page",
          Edited({ { kReloc + kFlags, 0xD0000040 }, { kReloc + kAddress, kRelocations + 0x10 } }), false },
        // Aligned below a page, the file is mapped whole: each section must lie at its
        // own address in the file, and the two alignments must be the same.
        { "aligned below a page",
          Edited({ { kSectionAlignment, 0x200 }, { kText + kAddress, 0x200 }, { kFileHeader + 2, 1, 2 } }), true },
        { "aligned below a page, a section elsewhere",
          Edited({ { kSectionAlignment, 0x200 }, { kFileHeader + 2, 1, 2 } }), false },
        { "aligned below a page, the alignments differ",
          Edited({ { kSectionAlignment, 0x200 }, { kText + kAddress, 0x200 }, { kFileHeader + 2, 1, 2 },
                   { kFileAlignment, 0x100 } }),
          false },
    };
    for (const auto& c : cases) {
        // A new image for each row keeps the result of one mapping out of the next.
        MappedImage image;
        EXPECT_EQ(c.maps, Maps(c.file, &image)) << c.name;
    }
}

// The NT headers (248 bytes) must lie within the pages the headers fill, not just the
// part of the optional header before its directories: the last offset that fits.
TEST(PeImage, NtHeadersWithinTheHeadersPages)
{
    // 0xF08 + 248 is exactly 0x1000, so the headers just fit, and 0xF09 is one byte too far. At
    // 0xF88 the 24 bytes before the optional header and its first 96 bytes still end at 0x1000, so
    // a check of that part alone would wrongly let it through.
    for (uint32_t pe : { 0xF08u, 0xF09u, 0xF88u }) {
        Bytes file(0x1000, 0);
        PutText(&file, 0, "MZ");
        Put(&file, 60, pe);
        PutText(&file, pe, "PE");
        Put(&file, pe + 4, 0x14C, 2);
        // The section count is left at 0, which is allowed, so the position of the headers is the
        // only thing that decides the result.
        Put(&file, pe + 4 + 16, 0x60, 2);  // the optional header up to its directories
        Put(&file, pe + 24, 0x10B, 2);
        Put(&file, pe + 24 + 32, 0x1000);
        Put(&file, pe + 24 + 56, 0x1000);
        Put(&file, pe + 24 + 60, 0x1000);
        MappedImage image;
        EXPECT_EQ(pe == 0xF08, MapImageFile(file.data(), file.size(), &image)) << std::hex << pe;
    }
}

TEST(PeImage, ReadsTheFileAsMapped)
{
    // The expected bytes tell right from wrong placement. A raw address of 0x201 gives 0xC3 only
    // if it is rounded down to 0x200, and .edata moved over .text gives 0 where 0xC3 was. In the
    // file cut to 0x780 bytes, image address 0x3180 corresponds to the first missing byte.
    const struct {
        const char* name;
        Bytes file;
        uint32_t address;
        size_t count;
        Bytes expected;  // empty: unreadable
    } cases[] = {
        { "the headers", Edited({}), 0, 2, { 'M', 'Z' } },
        { "zeros past the headers' size", Edited({}), 0x200, 1, { 0 } },
        { "a section's data", Edited({}), kPatchName, 6, { 'p', 'a', 't', 'c', 'h', 0 } },
        { "zeros past its raw data", Edited({}), kDirectory + 0x200, 2, { 0, 0 } },
        { "from the raw address rounded down to 512", Edited({ { kText + kRawAddress, 0x201 } }), kCode, 1, { 0xC3 } },
        { "a later section over an earlier one", Edited({ { kEdata + kAddress, 0x1000 } }), kCode, 1, { 0 } },
        { "zeros past the file's end", Edited({}, kFileSize - 0x80), kRelocations + 0x180, 2, { 0, 0 } },
        { "a section that cannot be read", Edited({ { kEdata + kFlags, 0x40 } }), kDirectory, 1, {} },
        { "protection from an address off a page is refused",
          Edited({ { kReloc + kAddress, kCode + 0x10 }, { kReloc + kRawAddress, 0 }, { kReloc + kFlags, 0x40 } }),
          kCode, 1, { 0xC3 } },
        { "the view's last byte", Edited({}), kImageSize - 1, 1, { 0 } },
        { "past the view's end", Edited({}), kImageSize - 1, 2, {} },
        { "aligned below a page: the file at its offsets",
          Edited({ { kSectionAlignment, 0x200 }, { kText + kAddress, 0x200 }, { kFileHeader + 2, 1, 2 } }), 0x200, 1,
          { 0xC3 } },
    };
    for (const auto& c : cases) {
        MappedImage image;
        ASSERT_TRUE(Maps(c.file, &image)) << c.name;
        // The 0xEE filling makes the zero cases count: zeros that were expected but not written
        // would show up as a difference.
        Bytes read(c.count, 0xEE);
        bool readable = ReadImage(image, c.address, read.data(), read.size());
        EXPECT_EQ(!c.expected.empty(), readable) << c.name;
        // The bytes are compared only when the read succeeded and was meant to; a disagreement
        // about that is already reported by the line above.
        if (readable && !c.expected.empty()) {
            EXPECT_EQ(c.expected, read) << c.name;
        }
    }
}

// Where the view goes: at the image's base, or elsewhere, where the loader relocates it.
TEST(PeImage, WhatTheLoaderAccepts)
{
    // A load configuration at 0x1100 of .text (file 0x300) whose cookie lies at 0x1180,
    // with its default value.
    const Edit config = { kLoadConfigEntry, 0x1100 }, configSize = { kLoadConfigEntry + 4, 0x48 };
    // The cookie field is 0x3C into the load configuration and holds a full address, not an offset
    // from the base. File offset 0x380 is image address 0x1180 in .text. A case adds the
    // relocation 0x313C, which covers the field at 0x113C: without it the field still points into
    // the old base when the image is elsewhere, with it the field follows the image to the cookie.
    const Edit cookie = { 0x300 + 0x3C, kBase + 0x1180 }, value = { 0x380, 0xBB40E64E };
    // The relocation rows mostly differ only in the second verdict, because relocations are not
    // applied at the image's own base. In the row beyond the image, the block at 0x3000 with
    // offset 0xFFE puts a four-byte address at 0x3FFE, across the end at 0x4000.
    const struct {
        const char* name;
        Bytes file;
        bool atBase, elsewhere;
    } cases[] = {
        { "as the linker made it", Edited({}), true, true },
        { "relocations stripped", Edited({ { kCharacteristics, 0x2103, 2 } }), true, false },
        { "no relocations", Edited({ { kRelocationEntry + 4, 0 } }), true, true },
        { "relocations at address 0", Edited({ { kRelocationEntry, 0 } }), true, false },
        { "a relocation of a kind the loader does not know", Edited({ { kRelocationFile + 8, 0x4010, 2 } }), true,
          false },
        { "a relocation in the headers' page", Edited({ { kRelocationFile, 0 } }), true, false },
        { "a relocation beyond the image",
          Edited({ { kRelocationFile, kImageSize - 0x1000 }, { kRelocationFile + 8, 0x3FFE, 2 } }), true, false },
        { "relocations of a size that wraps", Edited({ { kRelocationEntry + 4, 0xFFFFFFF0 } }), true, true },
        { "a program's image is not relocated", Edited({ { kCharacteristics, 0x0103, 2 } }), true, true },
        { "nor one aligned below a page",
          Edited({ { kSectionAlignment, 0x200 }, { kText + kAddress, 0x200 }, { kFileHeader + 2, 1, 2 },
                   { kCharacteristics, 0x2103, 2 } }),
          true, true },
        { "the headers' page cannot be read",
          Edited({ { kText + kAddress, 0 }, { kText + kRawAddress, 0 }, { kText + kFlags, 0x20 } }), false, false },
        // Relocated, the loader reads the cookie's address as the relocations leave it.
        { "a default cookie where it cannot be written", Edited({ config, configSize, cookie, value }), false, true },
        { "and its address relocated",
          Edited({ config, configSize, cookie, value, { kRelocationFile + 10, 0x313C, 2 } }), false, false },
        { "a default cookie where it can",
          Edited({ config, configSize, cookie, value, { kText + kFlags, 0xE0000020 } }), true, true },
        { "a cookie elsewhere", Edited({ config, configSize, cookie }), true, true },
        { "a load configuration beyond the image",
          Edited({ { kLoadConfigEntry, kImageSize - 0x20 }, configSize }), false, false },
    };
    for (const auto& c : cases) {
        MappedImage image;
        ASSERT_TRUE(Maps(c.file, &image)) << c.name;
        // Both questions go to the same mapped image, so the answer for one address must not
        // depend on having asked about the other.
        EXPECT_EQ(c.atBase, LoaderAccepts(image, kBase)) << c.name << ", at its base";
        EXPECT_EQ(c.elsewhere, LoaderAccepts(image, kElsewhere)) << c.name << ", elsewhere";
    }
}

// Maps the file and looks up one export, by name or, when name is NULL, by ordinal. A file that
// does not map also gives kNoExport, so edits used with it should leave the file mappable if the
// lookup itself is to be tested.
static ExportKind Export(const Bytes& file, const char* name, uint32_t ordinal = 0, std::string* forward = NULL)
{
    MappedImage image;
    char text[kForwardSize];
    if (!Maps(file, &image))
        return kNoExport;
    ExportKind kind = FindExport(image, kBase, name, ordinal, text);
    // The text is read only for a forwarder; for other results the caller's string is left as it
    // was.
    if (forward && kind == kForwardedExport)
        *forward = text;
    return kind;
}

TEST(PeImage, ExportsAsTheLoaderFindsThem)
{
    // An ordinal is turned into an index by subtracting the base: 2 gives index 1, 3 gives index
    // 2, which is past the two functions, and 0 lies below the base. With the names swapped, the
    // search for "other" meets "patch" first, goes left and finds nothing. A directory at 0x2000
    // with size 0xFFFFFFFF ends at 0x1FFF, so the forwarder's address no longer falls inside it.
    const struct {
        const char* name;
        Bytes file;
        const char* wanted;  // NULL: the ordinal
        uint32_t ordinal;
        ExportKind expected;
    } cases[] = {
        { "by its name", Edited({}), "patch", 0, kExportedFunction },
        { "the other by its name", Edited({}), "other", 0, kExportedFunction },
        { "a name compared with its case", Edited({}), "Patch", 0, kNoExport },
        { "a longer name", Edited({}), "patch2", 0, kNoExport },
        { "by its ordinal", Edited({}), NULL, 2, kExportedFunction },
        { "an ordinal below the base", Edited({}), NULL, 0, kNoExport },
        { "an ordinal beyond the functions", Edited({}), NULL, 3, kNoExport },
        // The binary search never reaches a name before one that sorts after it.
        { "names out of order: missed",
          Edited({ { kNames - kDirectory + kDirectoryFile, kPatchName }, { kNames - kDirectory + kDirectoryFile + 4,
                                                                          kOtherName } }),
          "other", 0, kNoExport },
        { "no directory entries", Edited({ { kDirectoryCount, 0 } }), "patch", 0, kNoExport },
        { "no export directory", Edited({ { kExportEntry, 0 } }), "patch", 0, kNoExport },
        { "a directory cut by the image's end", Edited({ { kExportEntry, kImageSize - 20 } }), "patch", 0, kNoExport },
        { "a name table beyond the image", Edited({ { kDirectoryFile + 32, 0x7FFFFFF0 } }), "patch", 0, kNoExport },
        { "a name beyond the image", Edited({ { kNames - kDirectory + kDirectoryFile + 4, 0xFFFFFF00 } }), "patch",
          0, kNoExport },
        { "no names", Edited({ { kDirectoryFile + 24, 0 } }), "patch", 0, kNoExport },
        { "a name count past the table", Edited({ { kDirectoryFile + 24, 0x80000000 } }), "patch", 0, kNoExport },
        { "a name count the search takes as negative", Edited({ { kDirectoryFile + 24, 0xFFFFFFFF } }), "patch", 0,
          kNoExport },
        { "a function count the ordinal is within", Edited({ { kDirectoryFile + 20, 0xFFFFFFFF } }), "patch", 0,
          kExportedFunction },
        { "an ordinal beyond the function count", Edited({ { kDirectoryFile + 20, 1 } }), "patch", 0, kNoExport },
        { "a function at address 0", Edited({ { kFunctions - kDirectory + kDirectoryFile + 4, 0 } }), "patch", 0,
          kNoExport },
        { "a function anywhere", Edited({ { kFunctions - kDirectory + kDirectoryFile + 4, 0x7FFF0000 } }), "patch",
          0, kExportedFunction },
        { "a function inside the directory: a forwarder",
          Edited({ { kFunctions - kDirectory + kDirectoryFile + 4, kForwarder } }), "patch", 0, kForwardedExport },
        // The loader compares the addresses in 32 bits: past the top, the directory ends
        // below its start, and nothing is a forwarder.
        { "a directory size that wraps",
          Edited({ { kFunctions - kDirectory + kDirectoryFile + 4, kForwarder }, { kExportEntry + 4, 0xFFFFFFFF } }),
          "patch", 0, kExportedFunction },
        { "a directory that cannot be read", Edited({ { kEdata + kFlags, 0x40 } }), "patch", 0, kNoExport },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, Export(c.file, c.wanted, c.ordinal)) << c.name;
    }
    // The string starts empty, so the comparison also fails if the export is not taken for a
    // forwarder.
    std::string forward;
    Export(Edited({ { kFunctions - kDirectory + kDirectoryFile + 4, kForwarder } }), "patch", 0, &forward);
    EXPECT_EQ("KERNEL32.GetTickCount", forward);
}

// A loaded module's own memory is read as it lies: the file laid out at its addresses.
TEST(PeImage, ExportsOfModuleMemory)
{
    const Bytes file = LibraryFile();
    // Headers and sections are copied from their file offsets to their image addresses, as the
    // loader would leave them. .reloc is left as zeros because looking up exports does not use it.
    Bytes module(kImageSize, 0);
    memcpy(&module[0], &file[0], 0x200);
    memcpy(&module[kCode], &file[0x200], 0x200);
    memcpy(&module[kDirectory], &file[kDirectoryFile], 0x200);
    MappedImage image;
    ImageOfModule(module.data(), module.size(), &image);
    char forward[kForwardSize];
    EXPECT_EQ(kExportedFunction, FindExport(image, kBase, "patch", 0, forward));
    EXPECT_EQ(kNoExport, FindExport(image, kBase, "patches", 0, forward));
    MappedImage cut;
    // The size ends at 0x2020, inside the 40-byte export directory and just before its name table
    // field at offset 32. The bytes beyond are still there in the vector and valid, so only
    // respect for the given size makes the lookup fail.
    ImageOfModule(module.data(), kDirectory + 0x20, &cut);
    EXPECT_EQ(kNoExport, FindExport(cut, kBase, "patch", 0, forward)) << "a module read beyond its size";
}
