// Minimal DLL images made in memory: headers, one section with the export table.
#include "tests/faults/pe_image.h"
#include <stddef.h>
#include <string.h>
#include <windows.h>

// File layout: headers in the first 0x200 bytes, the one section at 0x200 in the
// file and at 0x1000 in memory; the export table starts the section, the exported
// function (one return instruction, never run) follows it.
enum { kFileAlign = 0x200, kSectionAlign = 0x1000, kSectionRva = 0x1000, kPeOffset = 0x80 };

// The field offsets that pe_image.h names, for a 32-bit image.
static_assert(kPeExportEntry == kPeOffset + 4 + sizeof(IMAGE_FILE_HEADER)
                                    + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory),
              "export entry");
// Worked out, the optional header starts at 0x80 + 4 + 20 = 0x98 and is 224 bytes long in a 32-bit
// image, so the section header starts at 0x178 and its flags at 0x178 + 36 = 0x19C. The 64-bit
// header is 16 bytes longer, which moves this field.
static_assert(kPeSectionFlags == kPeOffset + 4 + sizeof(IMAGE_FILE_HEADER) + sizeof(IMAGE_OPTIONAL_HEADER32)
                                     + offsetof(IMAGE_SECTION_HEADER, Characteristics),
              "section characteristics");
static_assert((int)kPeExportDirectory == (int)kFileAlign && (int)kPeImageSize == kSectionRva + kSectionAlign, "layout");

// Copies raw bytes, so offset needs no alignment. The string must already reach past the value,
// because nothing here grows it.
template <typename T>
static void Put(std::string* image, size_t offset, const T& value)
{
    memcpy(&(*image)[offset], &value, sizeof value);
}

static void PutText(std::string* image, size_t offset, const char* text)
{
    memcpy(&(*image)[offset], text, strlen(text) + 1);
}

// The export table at offset (in the section, which lies at sectionRva in the image)
// and the function after it, or the forwarder's text inside it; returns the table's size.
static DWORD PutExports(std::string* image, size_t section, DWORD sectionRva, const char* exportName,
                        const char* forwardTo)
{
    const DWORD functions = sizeof(IMAGE_EXPORT_DIRECTORY);  // offsets in the section
    // Gives 40, 44, 48, 52 and 68. The ordinal takes two of its four bytes, and "library.dll" with
    // its zero takes 12 of its 16. The PeField offsets in pe_image.h repeat 40, 44 and 48 as
    // numbers, so change both together.
    const DWORD names = functions + 4, ordinals = names + 4, dllName = ordinals + 4, name = dllName + 16;
    IMAGE_EXPORT_DIRECTORY exports;
    memset(&exports, 0, sizeof exports);
    exports.Name = sectionRva + dllName;
    exports.Base = 1;
    // Without a name both counts are 0; the three table addresses still point at zeroed slots, and
    // the size stays 68.
    exports.NumberOfFunctions = exportName ? 1 : 0;
    exports.NumberOfNames = exportName ? 1 : 0;
    exports.AddressOfFunctions = sectionRva + functions;
    exports.AddressOfNames = sectionRva + names;
    exports.AddressOfNameOrdinals = sectionRva + ordinals;
    Put(image, section, exports);
    PutText(image, section + dllName, "library.dll");
    DWORD size = name;
    if (exportName) {
        PutText(image, section + name, exportName);
        size = (DWORD)(name + strlen(exportName) + 1);
        if (forwardTo) {
            PutText(image, section + size, forwardTo);
            // An entry whose address falls within the export directory's range is taken as
            // forwarder text. For "patch" the text starts at 68 + 6 = 74, and the next line
            // extends the size over it.
            Put(image, section + functions, (DWORD)(sectionRva + size));
            size += (DWORD)strlen(forwardTo) + 1;
        } else {
            // For "patch" the size is 74 and the code goes to 80. A size already on a multiple of
            // 16 gives code == size, still outside because the range ends before it.
            DWORD code = (size + 15) & ~15u;  // outside the table, or it would be a forwarder
            (*image)[section + code] = '\xC3';
            Put(image, section + functions, (DWORD)(sectionRva + code));
        }
        Put(image, section + names, (DWORD)(sectionRva + name));
        // An index into the function table, not biased by Base: index 0 is exported as ordinal 1.
        Put(image, section + ordinals, (WORD)0);
    }
    return size;
}

// One body serves both header types, which share these field names; ImageBase narrows to 32 bits
// in the 32-bit one, so base must fit there.
template <typename OptionalHeader>
static void PutOptionalHeader(std::string* image, size_t offset, WORD magic, ULONGLONG base, DWORD exportSize,
                              PeLayout layout)
{
    const DWORD exportsRva = layout == kInSection ? (DWORD)kSectionRva : (DWORD)kFileAlign;
    OptionalHeader optional;
    memset(&optional, 0, sizeof optional);
    optional.Magic = magic;
    optional.SizeOfInitializedData = kFileAlign;
    optional.AddressOfEntryPoint = 0;  // a library without an entry point
    optional.ImageBase = base;
    // An alignment below a page has to equal FileAlignment, hence 0x200 for both.
    optional.SectionAlignment = layout == kFoldedOverHeaders ? kFileAlign : kSectionAlign;
    optional.FileAlignment = kFileAlign;
    optional.MajorOperatingSystemVersion = 5;
    optional.MajorSubsystemVersion = 5;
    optional.SizeOfImage = 0x1000 + kSectionAlign;
    // Without a section, only the headers get mapped, so they must span all 0x400 bytes of the
    // file to include the export table at 0x200.
    optional.SizeOfHeaders = layout == kInHeaders ? 2 * kFileAlign : kFileAlign;
    optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    optional.SizeOfStackReserve = 0x100000;
    optional.SizeOfStackCommit = 0x1000;
    optional.SizeOfHeapReserve = 0x100000;
    optional.SizeOfHeapCommit = 0x1000;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress = exportsRva;
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].Size = exportSize;
    Put(image, offset, optional);
}

void PutField(std::string* image, size_t offset, unsigned value, int width)
{
    // Low byte first: 0x1234 with width 2 writes 34 12. Width may be at most 4, since a shift by
    // 32 bits is undefined.
    for (int i = 0; i < width; i++)
        (*image)[offset + i] = (char)(value >> (8 * i));
}

std::string MakeDllImage(PeKind kind, const char* exportName, const char* forwardTo, PeLayout layout)
{
    // The first half is enough for the headers of either kind: the 64-bit ones with their section
    // header end at 0x1B0.
    std::string image(2 * kFileAlign, '\0');
    // Runs before the headers are written because the optional header records the size it returns.
    // The file offset is 0x200 in each layout; only the address base differs.
    DWORD exportSize = PutExports(&image, kFileAlign, layout == kInSection ? kSectionRva : kFileAlign, exportName,
                                  forwardTo);

    IMAGE_DOS_HEADER dos;
    memset(&dos, 0, sizeof dos);
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = kPeOffset;
    Put(&image, 0, dos);
    Put(&image, kPeOffset, (DWORD)IMAGE_NT_SIGNATURE);

    bool wide = kind == kPe32Plus;
    IMAGE_FILE_HEADER file;
    memset(&file, 0, sizeof file);
    file.Machine = wide ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    file.NumberOfSections = layout == kInHeaders ? 0 : 1;
    file.SizeOfOptionalHeader = wide ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
    if (layout == kInHeaders)
        file.SizeOfOptionalHeader = 0;  // the loader reads the optional header whole all the same
    file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL
                           | (wide ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE);
    size_t offset = kPeOffset + 4;
    Put(&image, offset, file);
    offset += sizeof file;
    if (wide)
        PutOptionalHeader<IMAGE_OPTIONAL_HEADER64>(&image, offset, IMAGE_NT_OPTIONAL_HDR64_MAGIC,
                                                   0x180000000ull, exportSize, layout);
    else
        PutOptionalHeader<IMAGE_OPTIONAL_HEADER32>(&image, offset, IMAGE_NT_OPTIONAL_HDR32_MAGIC,
                                                   0x10000000ull, exportSize, layout);
    // With SizeOfOptionalHeader 0, offset would stay at 0x98, and a section header put there would
    // overwrite the optional header.
    if (layout == kInHeaders)
        return image;
    offset += file.SizeOfOptionalHeader;

    IMAGE_SECTION_HEADER section;
    memset(&section, 0, sizeof section);
    memcpy(section.Name, ".text", 5);
    section.Misc.VirtualSize = kFileAlign;
    section.VirtualAddress = kSectionRva;
    section.SizeOfRawData = kFileAlign;
    section.PointerToRawData = kFileAlign;
    // Maps the whole 0x400-byte file at address 0, so the export table is at 0x200 both in the
    // file and in memory.
    if (layout == kFoldedOverHeaders) {
        section.Misc.VirtualSize = section.SizeOfRawData = 2 * kFileAlign;
        section.VirtualAddress = section.PointerToRawData = 0;
    }
    section.Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_EXECUTE
                              | IMAGE_SCN_MEM_READ;
    Put(&image, offset, section);
    return image;
}
