// Fixtures of the installation check tests.
#include "tests/install/install_fixtures.h"
#include "tests/faults/pe_image.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <string.h>
#include <windows.h>
#include <tlhelp32.h>
#include <psapi.h>
#include <stdlib.h>

const char kPatchLibrary[] = "fixture_patch.dll";
const char kOtherLibrary[] = "fixture_other.dll";
const char kMarkerLibrary[] = "marker.dll";
static const char* const kMarkers[] = {"dllmain-ran.txt", "tls-ran.txt"};

std::string TestProgramDirectory()
{
    char path[MAX_PATH];
    // A path that does not fit makes the call return the full buffer size, so only a smaller
    // length is a complete path; otherwise program becomes empty.
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    std::string program(path, length < sizeof path ? length : 0);
    // Cuts before the last backslash, so "C:\t\run.exe" gives "C:\t" and callers add their own
    // separator. An empty path has no backslash and stays empty.
    return program.substr(0, program.find_last_of('\\'));
}

std::string FixtureLibrary(const char* fixture)
{
    return TestProgramDirectory() + "\\" + fixture;
}

std::string SystemLibrary(const char* name)
{
    char directory[MAX_PATH];
    GetSystemDirectoryA(directory, sizeof directory);
    return std::string(directory) + "\\" + name;
}

// Reads a 16- or 32-bit little-endian value; 0 outside the file.
static uint32_t Read(const std::string& bytes, size_t offset, int width)
{
    uint32_t value = 0;
    // Goes from the highest byte down: 4D 5A with width 2 takes 0x5A first, then gives 0x5A4D.
    // Each byte is checked on its own, so a value cut by the file's end keeps its low bytes. The
    // unsigned cast stops a byte such as 0x90 from sign-extending over the bytes above it.
    for (int i = width - 1; i >= 0; i--)
        value = value << 8 | (offset + i < bytes.size() ? (unsigned char)bytes[offset + i] : 0);
    return value;
}

// File offset of a relative virtual address, through the section table.
static size_t FileOffset(const std::string& bytes, size_t headers, uint32_t rva)
{
    // headers is the offset of the "PE" signature. The section count lies 6 bytes in, the optional
    // header's size 20 bytes in, and the section table follows the optional header, which starts
    // at 24.
    size_t sections = Read(bytes, headers + 6, 2);
    size_t table = headers + 24 + Read(bytes, headers + 20, 2);
    for (size_t i = 0; i < sections; i++) {
        // A section header is 40 bytes long, with the address at 12, the raw size at 16 and the
        // raw data's file offset at 20.
        size_t section = table + 40 * i;
        uint32_t start = Read(bytes, section + 12, 4);
        uint32_t size = Read(bytes, section + 16, 4);
        // The raw size bounds the match, because only raw data has a place in the file. With start
        // 0x6000, raw size 0x200 and raw offset 0x2400, address 0x6010 gives 0x2410.
        if (rva >= start && rva < start + size)
            return rva - start + Read(bytes, section + 20, 4);
    }
    // The file's size stands for "in no section": Read gives 0 from there on, and callers can
    // compare against it.
    return bytes.size();
}

std::vector<std::string> ExportNames(const std::string& path)
{
    std::vector<std::string> names;
    std::string bytes;
    if (!ReadBytes(path, &bytes) || Read(bytes, 0, 2) != 0x5A4D)
        return names;
    // Offset 60 of the DOS header holds the offset of the NT headers.
    size_t headers = Read(bytes, 60, 4);
    if (Read(bytes, headers, 4) != 0x4550 || Read(bytes, headers + 24, 2) != 0x10B)
        return names;  // 32-bit images only
    // In a 32-bit optional header the data directories start at 96, and the first one is the
    // export directory. Address 0 there means the library exports nothing.
    uint32_t exportRva = Read(bytes, headers + 24 + 96, 4);
    if (exportRva == 0)
        return names;
    size_t directory = FileOffset(bytes, headers, exportRva);
    // Within the export directory, 24 holds the number of names and 32 the address of the table of
    // name addresses.
    size_t count = Read(bytes, directory + 24, 4);
    size_t nameTable = FileOffset(bytes, headers, Read(bytes, directory + 32, 4));
    for (size_t i = 0; i < count; i++) {
        size_t name = FileOffset(bytes, headers, Read(bytes, nameTable + 4 * i, 4));
        // Also ends the walk under a corrupt count: entries past the file read as address 0, which
        // normally lies in no section.
        if (name >= bytes.size())
            break;
        // Copies up to the name's NUL; a name cut by the file's end stops at the string's own
        // terminator.
        names.push_back(bytes.c_str() + name);
    }
    return names;
}

std::vector<std::string> MarkersLeft()
{
    std::vector<std::string> left;
    for (const char* marker : kMarkers)
        if (Exists(marker))
            left.push_back(marker);
    return left;
}

std::vector<std::string> ModulesIn(const std::string& directory, DWORD processId)
{
    std::vector<std::string> found;
    // The trailing backslash keeps "C:\game" from matching "C:\game2\x.dll".
    std::string prefix = directory + "\\";
    // A snapshot that fails gives an empty list, the same as a process without such modules.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    MODULEENTRY32 module;
    // Module32First fails unless the size is set beforehand.
    module.dwSize = sizeof module;
    for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module))
        if (_strnicmp(module.szExePath, prefix.c_str(), prefix.size()) == 0)
            found.push_back(module.szExePath);
    CloseHandle(snapshot);
    return found;
}

std::vector<std::string> ViewsIn(const std::string& directory, HANDLE process)
{
    // The system names a mapped file by its device ("\\Device\\HarddiskVolume1\\...")
    // or, under Wine, by "\\??\\C:\\...": compare the path without its drive.
    std::string tail = directory.substr(directory.find('\\')) + "\\";
    std::vector<std::string> found;
    MEMORY_BASIC_INFORMATION region;
    // Steps from region to region by each one's end; the query fails beyond the last user address,
    // which ends the loop.
    for (const char* at = NULL; VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
         at = (const char*)region.BaseAddress + region.RegionSize) {
        char name[MAX_PATH * 2];
        // A view can consist of several regions with different protections. Only its first starts
        // at the allocation base, so each view is listed once.
        if (region.BaseAddress == region.AllocationBase && (region.Type == MEM_IMAGE || region.Type == MEM_MAPPED)
            && GetMappedFileNameA(process, region.BaseAddress, name, sizeof name)) {
            std::string mapped = name;
            // The device prefix has no fixed length, so every position is tried: "\t\game\" is
            // found at 23 in "\Device\HarddiskVolume1\t\game\a.dll". Adding on the left side
            // avoids an unsigned underflow when the mapped name is shorter than tail.
            for (size_t i = 0; i + tail.size() <= mapped.size(); i++)
                if (_strnicmp(mapped.c_str() + i, tail.c_str(), tail.size()) == 0) {
                    found.push_back(mapped);
                    break;
                }
        }
        // A region that reaches the top of the address space wraps its end round to a low address,
        // and the walk would start over.
        if ((const char*)region.BaseAddress + region.RegionSize < (const char*)region.BaseAddress)
            break;
    }
    return found;
}

bool NobodyHolds(const char* path)
{
    // Share mode 0 conflicts with a handle that is already open for reading, writing or deleting.
    // The backup flag lets a directory be opened too.
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    // Other failures count as not held, a missing file among them, since a check may have deleted
    // winmm.dll before this is asked.
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return true;
}

bool WithoutDllOverrides()
{
    // Only the variable's presence counts; a value of "0" sets it as well.
    return getenv("ZPC_WITHOUT_DLL_OVERRIDES") != NULL;
}

std::vector<CraftedLibrary> ForwardingLibraries()
{
    std::string built;
    ReadBytes(FixtureLibrary("fixture_forward.dll"), &built);
    return { { "forwarder built with a .def file", built },
             { "forwarder made in memory", MakeDllImage(kPe32, "patch", "marker.patch") } };
}

// The file offset of the section header of that name; 0 if there is none.
static size_t SectionHeader(const std::string& bytes, const char* name)
{
    size_t headers = Read(bytes, 60, 4);
    size_t sections = Read(bytes, headers + 6, 2);
    size_t table = headers + 24 + Read(bytes, headers + 20, 2);
    // The comparison includes the name's terminating NUL, so ".data" does not match ".data1". It
    // therefore suits names of up to 7 characters, as a full 8-byte name has no NUL in the header.
    for (size_t i = 0; i < sections; i++)
        if (bytes.compare(table + 40 * i, strlen(name) + 1, name, strlen(name) + 1) == 0)
            return table + 40 * i;
    return 0;
}

// The stand-in that exports "patch" with fields changed: in a section header (its name
// first), or in the optional header (no name).
struct FieldEdit {
    const char* section;
    // Byte offset from the start of the chosen header, such as 12 for a section's address.
    size_t field;
    uint32_t value;
};

// Applies the edits in order to a fresh copy. An empty result makes the test that uses the case
// fail on its own assertion.
static std::string EditedStandIn(std::initializer_list<FieldEdit> edits)
{
    std::string bytes;
    ReadBytes(FixtureLibrary(kPatchLibrary), &bytes);
    // The signature's 4 bytes and the file header's 20 come before the optional header.
    size_t optional = Read(bytes, 60, 4) + 24;
    for (const FieldEdit& edit : edits) {
        size_t at = edit.section ? SectionHeader(bytes, edit.section) : optional;
        if (at == 0)
            return "";  // the stand-in has no such section: the case says so
        PutField(&bytes, at + edit.field, edit.value);
    }
    return bytes;
}

// The first name of a library's export table spelt "patch": out of the order of the
// sorted names, where the loader's binary search does not look.
static std::string RenamedFirstExport(const std::string& library)
{
    std::string bytes = library;
    size_t headers = Read(bytes, 60, 4);
    size_t directory = FileOffset(bytes, headers, Read(bytes, headers + 24 + 96, 4));
    size_t names = FileOffset(bytes, headers, Read(bytes, directory + 32, 4));
    size_t name = FileOffset(bytes, headers, Read(bytes, names, 4));
    if (name + 6 <= bytes.size())
        bytes.replace(name, 6, "patch\0", 6);
    return bytes;
}

static std::string Forwarder(const char* to)
{
    return MakeDllImage(kPe32, "patch", to);
}

std::vector<LoaderCase> LoaderCases()
{
    // Offsets within a section header; the next line's are within the optional header.
    enum { kVirtualSize = 8, kAddress = 12, kRawSize = 16, kRawAddress = 20 };
    enum { kSectionAlignment = 32, kFileAlignment = 36, kSizeOfImage = 56 };
    std::string standIn, other;
    ReadBytes(FixtureLibrary(kPatchLibrary), &standIn);
    ReadBytes(FixtureLibrary(kOtherLibrary), &other);
    // Used as an address for .reloc, this puts the section just past the image's end.
    uint32_t imageSize = Read(standIn, Read(standIn, 60, 4) + 24 + kSizeOfImage, 4);
    uint32_t textAddress = Read(standIn, SectionHeader(standIn, ".text") + kAddress, 4);
    uint32_t exportsAddress = Read(standIn, SectionHeader(standIn, ".edata") + kAddress, 4);
    std::string absurdCount = MakeDllImage(kPe32, "patch");
    // From here on, each image made in memory has one field spoilt, so its verdict hangs on that
    // field alone.
    PutField(&absurdCount, kPeFunctionCount, 0xFFFFFFFF);
    std::string unreadable = MakeDllImage(kPe32, "patch");
    // Without the read flag, the section holding the export directory is mapped unreadable.
    PutField(&unreadable, kPeSectionFlags, IMAGE_SCN_CNT_INITIALIZED_DATA);
    std::string farName = MakeDllImage(kPe32, "patch");
    PutField(&farName, kPeName, 0xFFFFFF00);
    std::string farFunction = MakeDllImage(kPe32, "patch");
    // Looking up an export only computes its address and does not read there, so this one still
    // counts as exported.
    PutField(&farFunction, kPeFunction, 0x7FFF0000);
    // The stand-in as a release build leaves it, without the symbol table after its
    // sections, so that cutting it cuts them.
    size_t dataEnd = 0, table = Read(standIn, 60, 4) + 24 + Read(standIn, Read(standIn, 60, 4) + 20, 2);
    // Takes the furthest end of raw data over all sections, which does not depend on their order
    // in the table.
    for (size_t i = 0; i < Read(standIn, Read(standIn, 60, 4) + 6, 2); i++) {
        size_t end = Read(standIn, table + 40 * i + kRawAddress, 4) + Read(standIn, table + 40 * i + kRawSize, 4);
        dataEnd = end > dataEnd ? end : dataEnd;
    }
    std::string stripped = standIn.substr(0, dataEnd);
    // Ten links to the function, and a chain that comes back to its second link.
    std::vector<LibraryFile> ten;
    // chain1 to chain9 each forward to the next number. The library under test forwards to chain1,
    // which makes ten forwarders before the real function in chain10.
    for (int i = 1; i < 10; i++) {
        std::string next = "chain" + std::to_string(i + 1) + ".patch";
        ten.push_back({ "chain" + std::to_string(i) + ".dll", Forwarder(next.c_str()) });
    }
    ten.push_back({ "chain10.dll", standIn });
    // With the NT headers at offset 4, the file header starts at 8 and the optional header at 28.
    // The file ends 69 bytes into the optional header, before the data directories at 96, so there
    // is no export directory to find.
    std::string tiny(97, '\0');  // the NT headers over the DOS header, the optional header cut by the file's end
    tiny.replace(0, 8, "MZ\0\0PE\0\0", 8);
    PutField(&tiny, 8, IMAGE_FILE_MACHINE_I386, 2);
    PutField(&tiny, 8 + 18, IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL, 2);
    PutField(&tiny, 28, IMAGE_NT_OPTIONAL_HDR32_MAGIC, 2);
    PutField(&tiny, 28 + 28, 0x400000);
    // Offset 60 is read twice: as the DOS header's pointer to the NT headers and, being 28 + 32,
    // as the section alignment. The value 4 has to suit both, and the file alignment is set to
    // match.
    PutField(&tiny, 60, 4);  // the NT headers' offset, and the section alignment
    PutField(&tiny, 64, 4);  // the file alignment
    PutField(&tiny, 28 + 56, 0x1000);
    // The size of the headers, 96 bytes, stays within the 97 of the file.
    PutField(&tiny, 28 + 60, 0x60);
    // The verdicts are fixed answers and not computed here, so a change to a case's bytes needs
    // its verdict established again. The libraries in a case's list are written beside wsock32.dll
    // and winmm.dll under the names their forwarders use.
    return {
        { "the stand-in", standIn, {}, kWithPatch, true },
        { "without its symbol table", stripped, {}, kWithPatch, false },
        { "cut to 50 %", stripped.substr(0, stripped.size() / 2), {}, kNotLoaded, false },
        { "cut to 90 %", stripped.substr(0, stripped.size() * 9 / 10), {}, kNotLoaded, true },
        { "cut to 99 %", stripped.substr(0, stripped.size() * 99 / 100), {}, kNotLoaded, false },
        { "cut within its last 512 bytes", stripped.substr(0, stripped.size() - 0x100), {}, kWithPatch, false },
        { ".edata's raw data beyond the file",
          EditedStandIn({ { ".edata", kRawAddress, (uint32_t)standIn.size() + 0x1000 } }), {}, kNotLoaded, true },
        { ".edata's raw size 0xFFFF0200",
          EditedStandIn({ { ".edata", kRawSize, 0xFFFF0200 }, { ".edata", kVirtualSize, 0 } }), {}, kNotLoaded, true },
        { ".edata's raw size beyond the file, read to its virtual size",
          EditedStandIn({ { ".edata", kRawSize, 0x100000 } }), {}, kWithPatch, false },
        { ".edata's virtual size huge", EditedStandIn({ { ".edata", kVirtualSize, 0x7FFFF000 } }), {}, kNotLoaded,
          false },
        { ".reloc beyond the image's size", EditedStandIn({ { ".reloc", kAddress, imageSize } }), {}, kNotLoaded,
          true },
        { ".edata at an address off a page", EditedStandIn({ { ".edata", kAddress, exportsAddress + 0x10 } }), {},
          kNotLoaded, false },
        { ".edata at address 0, over the headers", EditedStandIn({ { ".edata", kAddress, 0 } }), {}, kNotLoaded,
          false },
        { ".bss, without raw data, at address 0", EditedStandIn({ { ".bss", kAddress, 0 } }), {}, kWithPatch, false },
        { ".data over .text", EditedStandIn({ { ".data", kAddress, textAddress } }), {}, kWithPatch, false },
        { "aligned below a page, the file and section alignments differing",
          EditedStandIn({ { NULL, kSectionAlignment, 0x800 }, { NULL, kFileAlignment, 0x200 } }), {}, kNotLoaded,
          true },
        { "patch out of the names' order", RenamedFirstExport(other), {}, kWithoutPatch, true },
        { "patch with a function count of 0xFFFFFFFF", absurdCount, {}, kWithPatch, true },
        { "patch at an address far beyond the image", farFunction, {}, kWithPatch, false },
        { "patch's name beyond the image", farName, {}, kWithoutPatch, false },
        { "the export directory in a section that cannot be read", unreadable, {}, kWithoutPatch, false },
        { "a 97-byte image", tiny, {}, kWithoutPatch, true },
        { "a section folded over the NT headers", MakeDllImage(kPe32, "patch", NULL, kFoldedOverHeaders), {},
          kWithPatch, true },
        { "no sections, no optional header size, the exports in the headers",
          MakeDllImage(kPe32, "patch", NULL, kInHeaders), {}, kWithPatch, true },
        { "a forwarder to a function", Forwarder("KERNEL32.GetTickCount"), {}, kWithPatch, false },
        { "a forwarder to a function that does not exist", Forwarder("KERNEL32.Nope"), {}, kWithoutPatch, true },
        { "a forwarder to a library that does not exist", Forwarder("NoSuchLibrary.patch"), {}, kWithoutPatch, true },
        { "a chain of forwarders that ends in a function", Forwarder("chaina.patch"),
          { { "chaina.dll", Forwarder("chainb.patch") }, { "chainb.dll", standIn } }, kWithPatch, false },
        { "a chain of forwarders that ends nowhere", Forwarder("chaina.patch"),
          { { "chaina.dll", Forwarder("chainb.patch") } }, kWithoutPatch, true },
        { "a chain of forwarders that loops", Forwarder("loopa.patch"),
          { { "loopa.dll", Forwarder("loopb.patch") }, { "loopb.dll", Forwarder("loopa.patch") } }, kWithoutPatch,
          true },
        { "a chain of ten forwarders that ends in a function", Forwarder("chain1.patch"), ten, kWithPatch, true },
        { "a chain that comes back to its second link", Forwarder("loopa.patch"),
          { { "loopa.dll", Forwarder("loopb.patch") }, { "loopb.dll", Forwarder("loopc.patch") },
            { "loopc.dll", Forwarder("loopa.patch") } },
          kWithoutPatch, false },
        { "a forwarder to itself", Forwarder("self.patch"), { { "self.dll", Forwarder("self.patch") } }, kWithoutPatch,
          false },
    };
}

std::vector<std::string> LinesForBoth(LoaderVerdict verdict, bool withoutOverrides)
{
    // Indexed by LoaderVerdict, so the order must follow that enum; NULL means the verdict has no
    // patch line of its own.
    static const char* const kPatchLines[] = { kPatchMissing, kPatchUnknown, NULL };
    std::vector<std::string> lines = { kExeSupported };
    if (kPatchLines[verdict])
        lines.push_back(kPatchLines[verdict]);
    else if (withoutOverrides)
        lines.push_back(kPatchNotLoaded);
    // Only a winmm.dll that exports "patch" is deleted. kWithPatch without the overrides thus
    // gives three lines: kExeSupported, kPatchNotLoaded, kOldDeleted.
    if (verdict == kWithPatch)
        lines.push_back(kOldDeleted);
    return lines;
}

MovableLibrary StandInRelocatedByTheLoader(bool headersPage)
{
    MovableLibrary library;
    ReadBytes(FixtureLibrary(kPatchLibrary), &library.bytes);
    size_t headers = Read(library.bytes, 60, 4), optional = headers + 24;
    // Clears just the flag that marks the library as movable and keeps the other bits of this
    // 2-byte field.
    uint32_t characteristics = Read(library.bytes, optional + 70, 2);
    PutField(&library.bytes, optional + 70, characteristics & ~IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 2);
    // The caller reserves this base and size in its own process, so that the library cannot be
    // mapped where it wants to be.
    library.base = Read(library.bytes, optional + 28, 4);
    library.size = Read(library.bytes, optional + 56, 4);
    // The sixth data directory, at 96 + 5 * 8, locates the base relocations. A block starts with
    // the address of the page it applies to, which is the field overwritten below.
    size_t relocations = FileOffset(library.bytes, headers, Read(library.bytes, optional + 96 + 5 * 8, 4));
    if (headersPage && relocations + 4 <= library.bytes.size())
        PutField(&library.bytes, relocations, 0);  // the headers' page, which the loader never makes writable
    return library;
}
