// The loader's reading of a mapped image, on a small library laid out as the system
// maps one, one field changed at a time. The view is a buffer of exactly its size, so
// the host build's sanitizers catch any read beyond it; which pages can be read or
// written is a table that the view's callbacks read and the loader's opening changes.
#include "install/pe_image.h"
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

// Bytes stands for a whole file or a module's memory. A case starts from the valid library that
// LibraryFile builds, Edited overwrites the fields under test and may cut the end off, and Maps
// turns the result into a MappedImage. The tests then ask that image what can be read, whether the
// loader would take it at a given address, or what an export name or ordinal leads to. Since the
// cases share one starting library, a change to its layout or values shifts the numbers they rely
// on.
typedef std::vector<unsigned char> Bytes;

// The headers in the first page; .text (0x1000) holds the code, .edata (0x2000) the
// export directory of "other" and "patch", .reloc (0x3000) one relocation of the code.
enum : uint32_t {
    kPe = 0x80,
    kFileHeader = kPe + 4,
    kCharacteristics = kFileHeader + 18,
    kOptional = kFileHeader + 20,
    kImageBase = kOptional + 28,
    kSectionAlignment = kOptional + 32,
    kSizeOfImage = kOptional + 56,
    kDirectoryCount = kOptional + 92,
    kExportEntry = kOptional + 96,
    kRelocationEntry = kOptional + 96 + 5 * 8,
    kText = kOptional + 0xE0,  // the section headers
    kEdata = kText + 40,
    kReloc = kEdata + 40,
    kAddress = 12,  // in a section header
    kRawSize = 16,
    kImageSize = 0x4000,
    kCode = 0x1000,
    kDirectory = 0x2000,
    kFunctionCount = kDirectory + 20,
    kNameCount = kDirectory + 24,
    kFunctionTable = kDirectory + 28,
    kNameTable = kDirectory + 32,
    kFunctions = kDirectory + 0x28,
    kNames = kDirectory + 0x30,
    kOrdinals = kDirectory + 0x38,
    kOtherName = kDirectory + 0x50,
    kPatchName = kDirectory + 0x58,
    kForwarder = kDirectory + 0x60,
    kDirectorySize = 0x80,
    kRelocations = 0x3000,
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

static void PutSection(Bytes* image, uint32_t header, const char* name, uint32_t address)
{
    memcpy(&(*image)[header], name, strlen(name));
    Put(image, header + 8, 0x200);
    Put(image, header + kAddress, address);
    Put(image, header + kRawSize, 0x200);
}

static Bytes Library()
{
    Bytes image(kImageSize, 0);
    PutText(&image, 0, "MZ");
    Put(&image, 60, kPe);
    PutText(&image, kPe, "PE");
    Put(&image, kFileHeader, 0x14C, 2);
    Put(&image, kFileHeader + 2, 3, 2);  // sections
    Put(&image, kFileHeader + 16, 0xE0, 2);
    Put(&image, kCharacteristics, 0x2102, 2);  // a library
    Put(&image, kOptional, 0x10B, 2);
    Put(&image, kSectionAlignment, 0x1000);
    Put(&image, kSizeOfImage, kImageSize);
    Put(&image, kDirectoryCount, 16);
    Put(&image, kExportEntry, kDirectory);
    Put(&image, kExportEntry + 4, kDirectorySize);
    Put(&image, kRelocationEntry, kRelocations);
    Put(&image, kRelocationEntry + 4, 12);
    PutSection(&image, kText, ".text", kCode);
    PutSection(&image, kEdata, ".edata", kDirectory);
    PutSection(&image, kReloc, ".reloc", kRelocations);
    image[kCode] = 0xC3;
    Put(&image, kDirectory + 12, kDirectory + 0x40);  // the library's name
    Put(&image, kDirectory + 16, 1);                  // base
    Put(&image, kFunctionCount, 2);
    Put(&image, kNameCount, 2);
    Put(&image, kFunctionTable, kFunctions);
    Put(&image, kNameTable, kNames);
    Put(&image, kDirectory + 36, kOrdinals);
    Put(&image, kFunctions, kCode);
    Put(&image, kFunctions + 4, kCode + 1);
    Put(&image, kNames, kOtherName);
    Put(&image, kNames + 4, kPatchName);
    Put(&image, kOrdinals, 0, 2);
    Put(&image, kOrdinals + 2, 1, 2);
    PutText(&image, kDirectory + 0x40, "library.dll");
    PutText(&image, kOtherName, "other");
    PutText(&image, kPatchName, "patch");
    PutText(&image, kForwarder, "KERNEL32.GetTickCount");
    Put(&image, kRelocations, kCode);  // one block: a 32-bit address at 0x1010
    Put(&image, kRelocations + 4, 12);
    Put(&image, kRelocations + 8, 0x3010, 2);
    return image;
}

// A field changed: width bytes at offset.
struct Edit {
    Edit(uint32_t at, uint32_t to, int bytes = 4) : offset(at), value(to), width(bytes) {}
    uint32_t offset;
    uint32_t value;
    int width;
};

static Bytes Edited(std::initializer_list<Edit> edits)
{
    Bytes image = Library();
    for (const Edit& edit : edits)
        Put(&image, edit.offset, edit.value, edit.width);
    return image;
}

// The pages of the view in use and what each allows: every page can be read, none
// written, as the system maps read-only sections.
static const unsigned char* g_base;
static int g_pages[kImageSize / 0x1000];

static size_t Accessible(const unsigned char* at, size_t count, int access)
{
    size_t done = 0;
    while (done < count && (g_pages[(at + done - g_base) / 0x1000] & access) == access)
        done += 0x1000 - (at + done - g_base) % 0x1000;
    return done < count ? done : count;
}

static void Open(const unsigned char* at, size_t count)
{
    size_t from = (size_t)(at - g_base);
    for (size_t page = from / 0x1000; page < (from + count + 0xFFF) / 0x1000; page++)
        g_pages[page] = kCanRead | kCanWrite;
}

// The image as a view: at its base where atBase, else elsewhere; page unreadable
// (-1: none).
static ImageView ViewOf(Bytes* image, bool atBase = true, int unreadable = -1)
{
    g_base = image->data();
    for (int& page : g_pages)
        page = kCanRead;
    if (unreadable >= 0)
        g_pages[unreadable] = 0;
    uint32_t address = (uint32_t)(uintptr_t)image->data();
    Put(image, kImageBase, atBase ? address : address + 0x01000000);
    ImageView view = { image->data(), (uint32_t)image->size(), Accessible, Open };
    return view;
}

TEST(PeImage, WhatTheLoaderAccepts)
{
    const struct {
        const char* name;
        Bytes image;
        int unreadable;
        bool atBase, elsewhere;
    } cases[] = {
        { "as the linker made it", Edited({}), -1, true, true },
        { "no MZ", Edited({ { 0, 'N', 1 } }), -1, false, false },
        { "no PE signature", Edited({ { kPe, 'Q', 1 } }), -1, false, false },
        { "NT headers beyond the view", Edited({ { 60, kImageSize - 20 } }), -1, false, false },
        { "NT headers across 4 GiB", Edited({ { 60, 0xFFFFFFF0 } }), -1, false, false },
        { "the headers' page cannot be read", Edited({}), 0, false, false },
        { "relocations stripped", Edited({ { kCharacteristics, 0x2103, 2 } }), -1, true, false },
        { "no relocations", Edited({ { kRelocationEntry + 4, 0 } }), -1, true, true },
        { "relocations of four bytes: no block", Edited({ { kRelocationEntry + 4, 4 } }), -1, true, true },
        { "relocations at address 0", Edited({ { kRelocationEntry, 0 } }), -1, true, false },
        { "a relocation of a kind the loader does not know", Edited({ { kRelocations + 8, 0x4010, 2 } }), -1, true,
          false },
        { "a relocation in the headers' page, which stays read-only", Edited({ { kRelocations, 0 } }), -1, true,
          false },
        { "a relocation in a section without raw data, never opened", Edited({ { kText + kRawSize, 0 } }), -1, true,
          false },
        { "a block for a page beyond the image", Edited({ { kRelocations, kImageSize } }), -1, true, false },
        { "an empty block for a page beyond the image",
          Edited({ { kRelocations, kImageSize }, { kRelocations + 4, 8 } }), -1, true, false },
        { "a relocation beyond the image",
          Edited({ { kRelocations, kImageSize - 0x1000 }, { kRelocations + 8, 0x3FFE, 2 } }), -1, true, false },
        { "relocations of a size that wraps", Edited({ { kRelocationEntry + 4, 0xFFFFFFF0 } }), -1, true, true },
        { "relocations that cannot be read, opened first", Edited({}), 3, true, true },
        { "a section table that cannot be read", Edited({ { kFileHeader + 16, 0x2000, 2 } }), 2, true, false },
        { "97 sections", Edited({ { kFileHeader + 2, 97, 2 } }), -1, true, false },
        { "a program's image is not relocated", Edited({ { kCharacteristics, 0x0103, 2 } }), -1, true, true },
        { "nor one aligned below a page",
          Edited({ { kSectionAlignment, 0x200 }, { kCharacteristics, 0x2103, 2 } }), -1, true, true },
    };
    for (const auto& c : cases) {
        for (bool atBase : { true, false }) {
            Bytes image = c.image;
            EXPECT_EQ(atBase ? c.atBase : c.elsewhere, LoaderAccepts(ViewOf(&image, atBase, c.unreadable)))
                << c.name << (atBase ? ", at its base" : ", elsewhere");
        }
    }
}

TEST(PeImage, ExportsAsTheLoaderFindsThem)
{
    const struct {
        const char* name;
        Bytes image;
        const char* wanted;  // NULL: the ordinal
        uint32_t ordinal;
        ExportKind expected;
        uint32_t index;  // the function table's entry, where one is found
        int unreadable;
    } cases[] = {
        { "by its name", Edited({}), "patch", 0, kExportedFunction, 1, -1 },
        { "the other by its name", Edited({}), "other", 0, kExportedFunction, 0, -1 },
        { "a name whose function is another entry", Edited({ { kOrdinals + 2, 0, 2 } }), "patch", 0,
          kExportedFunction, 0, -1 },
        { "a name compared with its case", Edited({}), "Patch", 0, kNoExport, 0, -1 },
        { "a longer name", Edited({}), "patch2", 0, kNoExport, 0, -1 },
        { "by its ordinal", Edited({}), NULL, 2, kExportedFunction, 1, -1 },
        { "an ordinal below the base", Edited({}), NULL, 0, kNoExport, 0, -1 },
        { "an ordinal beyond the functions", Edited({}), NULL, 3, kNoExport, 0, -1 },
        // The binary search never reaches a name before one that sorts after it.
        { "names out of order: missed", Edited({ { kNames, kPatchName }, { kNames + 4, kOtherName } }), "other", 0,
          kNoExport, 0, -1 },
        { "no directory entries", Edited({ { kDirectoryCount, 0 } }), "patch", 0, kNoExport, 0, -1 },
        { "no export directory", Edited({ { kExportEntry, 0 } }), "patch", 0, kNoExport, 0, -1 },
        { "a directory cut by the view's end", Edited({ { kExportEntry, kImageSize - 20 } }), "patch", 0, kNoExport,
          0, -1 },
        { "a name table beyond the view", Edited({ { kNameTable, 0x7FFFFFF0 } }), "patch", 0, kNoExport, 0, -1 },
        { "a name beyond the view", Edited({ { kNames + 4, 0xFFFFFF00 } }), "patch", 0, kNoExport, 0, -1 },
        { "a name whose deciding byte is past the view's end",
          Edited({ { kNames + 4, kImageSize - 3 }, { kImageSize - 3, 0x746170, 3 } }), "patch", 0, kNoExport, 0, -1 },
        { "no names", Edited({ { kNameCount, 0 } }), "patch", 0, kNoExport, 0, -1 },
        { "a name count past the table", Edited({ { kNameCount, 0x80000000 } }), "patch", 0, kNoExport, 0, -1 },
        { "a name count the search takes as negative", Edited({ { kNameCount, 0xFFFFFFFF } }), "patch", 0,
          kNoExport, 0, -1 },
        { "a function count the ordinal is within", Edited({ { kFunctionCount, 0xFFFFFFFF } }), "patch", 0,
          kExportedFunction, 1, -1 },
        { "an ordinal beyond the function count", Edited({ { kFunctionCount, 1 } }), "patch", 0, kNoExport, 0, -1 },
        // The loader's pointers are 32 bits: a table at the top of the address space
        // wraps to the view's start, whose first bytes ("MZ") it reads as the function.
        { "a function table whose entry wraps past 4 GiB", Edited({ { kFunctionTable, 0xFFFFFFFC } }), "patch", 0,
          kExportedFunction, 1, -1 },
        { "a function table that ends with the view",
          Edited({ { kFunctionTable, kImageSize - 8 }, { kImageSize - 4, kCode } }), "patch", 0, kExportedFunction, 1,
          -1 },
        { "a function table that ends a byte beyond it", Edited({ { kFunctionTable, kImageSize - 7 } }), "patch", 0,
          kNoExport, 0, -1 },
        { "a name table read across 4 GiB", Edited({ { kNameTable, 0xFFFFFFFE } }), "patch", 0, kNoExport, 0, -1 },
        { "a function at address 0", Edited({ { kFunctions + 4, 0 } }), "patch", 0, kNoExport, 0, -1 },
        { "a function anywhere", Edited({ { kFunctions + 4, 0x7FFF0000 } }), "patch", 0, kExportedFunction, 1, -1 },
        { "a function inside the directory: a forwarder", Edited({ { kFunctions + 4, kForwarder } }), "patch", 0,
          kForwardedExport, 1, -1 },
        { "a function just past the directory's end: a function",
          Edited({ { kFunctions + 4, kDirectory + kDirectorySize } }), "patch", 0, kExportedFunction, 1, -1 },
        { "a function at the directory's last byte: a forwarder",
          Edited({ { kFunctions + 4, kDirectory + kDirectorySize - 1 } }), "patch", 0, kForwardedExport, 1, -1 },
        // The loader compares the addresses in 32 bits: past the top, the directory ends
        // below its start, and nothing is a forwarder.
        { "a directory size that wraps", Edited({ { kFunctions + 4, kForwarder }, { kExportEntry + 4, 0xFFFFFFFF } }),
          "patch", 0, kExportedFunction, 1, -1 },
        { "a forwarder's text without its end in the view",
          Edited({ { kFunctions + 4, kImageSize - 1 }, { kExportEntry + 4, kImageSize }, { kImageSize - 1, 'x', 1 } }),
          "patch", 0, kNoExport, 0, -1 },
        { "a directory that cannot be read", Edited({}), "patch", 0, kNoExport, 0, 2 },
    };
    for (const auto& c : cases) {
        Bytes image = c.image;
        Export found = FindExport(ViewOf(&image, true, c.unreadable), c.wanted, c.ordinal);
        EXPECT_EQ(c.expected, found.kind) << c.name;
        if (c.expected != kNoExport) {
            EXPECT_EQ(c.index, found.index) << c.name;
        }
    }
}

// A forwarder's text is the view's own bytes, however long, up to its zero byte.
TEST(PeImage, ForwarderTexts)
{
    for (size_t length : { (size_t)21, (size_t)600, (size_t)0xE00 }) {
        Bytes image = Edited({ { kFunctions + 4, kForwarder }, { kExportEntry + 4, 0x1000 } });
        std::string text = "KERNEL32." + std::string(length - 9, 'f');
        memcpy(&image[kForwarder], text.c_str(), text.size() + 1);
        Export found = FindExport(ViewOf(&image), "patch", 0);
        ASSERT_EQ(kForwardedExport, found.kind) << length;
        EXPECT_EQ(text, std::string(found.forward)) << length;
    }
}
