// Fixtures of the installation check tests.
#include "tests/install/install_fixtures.h"
#include "tests/faults/pe_image.h"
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
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    std::string program(path, length < sizeof path ? length : 0);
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
    for (int i = width - 1; i >= 0; i--)
        value = value << 8 | (offset + i < bytes.size() ? (unsigned char)bytes[offset + i] : 0);
    return value;
}

// File offset of a relative virtual address, through the section table.
static size_t FileOffset(const std::string& bytes, size_t headers, uint32_t rva)
{
    size_t sections = Read(bytes, headers + 6, 2);
    size_t table = headers + 24 + Read(bytes, headers + 20, 2);
    for (size_t i = 0; i < sections; i++) {
        size_t section = table + 40 * i;
        uint32_t start = Read(bytes, section + 12, 4);
        uint32_t size = Read(bytes, section + 16, 4);
        if (rva >= start && rva < start + size)
            return rva - start + Read(bytes, section + 20, 4);
    }
    return bytes.size();
}

std::vector<std::string> ExportNames(const std::string& path)
{
    std::vector<std::string> names;
    std::string bytes;
    if (!ReadBytes(path, &bytes) || Read(bytes, 0, 2) != 0x5A4D)
        return names;
    size_t headers = Read(bytes, 60, 4);
    if (Read(bytes, headers, 4) != 0x4550 || Read(bytes, headers + 24, 2) != 0x10B)
        return names;  // 32-bit images only
    uint32_t exportRva = Read(bytes, headers + 24 + 96, 4);
    if (exportRva == 0)
        return names;
    size_t directory = FileOffset(bytes, headers, exportRva);
    size_t count = Read(bytes, directory + 24, 4);
    size_t nameTable = FileOffset(bytes, headers, Read(bytes, directory + 32, 4));
    for (size_t i = 0; i < count; i++) {
        size_t name = FileOffset(bytes, headers, Read(bytes, nameTable + 4 * i, 4));
        if (name >= bytes.size())
            break;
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
    std::string prefix = directory + "\\";
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    MODULEENTRY32 module;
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
    for (const char* at = NULL; VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
         at = (const char*)region.BaseAddress + region.RegionSize) {
        char name[MAX_PATH * 2];
        if (region.BaseAddress == region.AllocationBase && (region.Type == MEM_IMAGE || region.Type == MEM_MAPPED)
            && GetMappedFileNameA(process, region.BaseAddress, name, sizeof name)) {
            std::string mapped = name;
            for (size_t i = 0; i + tail.size() <= mapped.size(); i++)
                if (_strnicmp(mapped.c_str() + i, tail.c_str(), tail.size()) == 0) {
                    found.push_back(mapped);
                    break;
                }
        }
        if ((const char*)region.BaseAddress + region.RegionSize < (const char*)region.BaseAddress)
            break;
    }
    return found;
}

bool NobodyHolds(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return true;
}

bool WithoutDllOverrides()
{
    return getenv("ZPC_WITHOUT_DLL_OVERRIDES") != NULL;
}

std::vector<CraftedLibrary> CorruptLibraries()
{
    const struct {
        const char* name;
        size_t offset;
        unsigned value;
        int width;
    } faults[] = {
        { "export directory beyond the image", kPeExportEntry, 0x7FFF0000, 4 },
        { "export directory cut by the image's end", kPeExportEntry, kPeImageSize - 20, 4 },
        { "absurd function count", kPeFunctionCount, 0xFFFFFFFF, 4 },
        { "function table beyond the image", kPeFunctionTable, 0x80000000, 4 },
        { "absurd name count", kPeNameCount, 0xFFFFFFFF, 4 },
        { "name table beyond the image", kPeNameTable, 0x7FFFFFF0, 4 },
        { "name beyond the image", kPeName, 0xFFFFFF00, 4 },
        { "ordinal table beyond the image", kPeOrdinalTable, 0xFFFFFFFE, 4 },
        { "ordinal beyond the functions", kPeOrdinal, 0xFFFF, 2 },
        { "function beyond the image", kPeFunction, 0x7FFF0000, 4 },
        { "export directory in a section that cannot be read", kPeSectionFlags, IMAGE_SCN_CNT_INITIALIZED_DATA, 4 },
    };
    std::vector<CraftedLibrary> libraries;
    for (const auto& fault : faults) {
        std::string bytes = MakeDllImage(kPe32, "patch");
        PutField(&bytes, fault.offset, fault.value, fault.width);
        libraries.push_back({ fault.name, bytes });
    }
    return libraries;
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
    for (size_t i = 0; i < sections; i++)
        if (bytes.compare(table + 40 * i, strlen(name) + 1, name, strlen(name) + 1) == 0)
            return table + 40 * i;
    return 0;
}

std::vector<SectionTableCase> SectionTableLibraries()
{
    enum { kVirtualSize = 8, kAddress = 12, kRawSize = 16, kRawAddress = 20 };
    std::string built;
    ReadBytes(FixtureLibrary(kPatchLibrary), &built);
    uint32_t textAddress = Read(built, SectionHeader(built, ".text") + kAddress, 4);
    uint32_t exportsAddress = Read(built, SectionHeader(built, ".edata") + kAddress, 4);
    uint32_t imageSize = Read(built, Read(built, 60, 4) + 24 + 56, 4);
    const struct {
        const char* name;
        const char* section;
        size_t field;
        uint32_t value;
        bool mapsHere;
    } cases[] = {
        { ".edata at address 0", ".edata", kAddress, 0, false },
        { ".data at address 0", ".data", kAddress, 0, false },
        { ".text at address 0", ".text", kAddress, 0, false },
        { ".bss, without raw data, at address 0", ".bss", kAddress, 0, true },
        { ".data over .text", ".data", kAddress, textAddress, true },
        { ".text over .data", ".text", kVirtualSize, 0x3000, true },
        { ".reloc beyond the image's size", ".reloc", kAddress, imageSize, false },
        { ".edata at an unaligned address", ".edata", kAddress, exportsAddress + 0x10, false },
        { ".edata's raw data beyond the file", ".edata", kRawAddress, (uint32_t)built.size() + 0x1000, false },
        { ".edata's raw size beyond the file", ".edata", kRawSize, 0x100000, true },
    };
    std::vector<SectionTableCase> libraries;
    for (const auto& c : cases) {
        std::string bytes = built;
        size_t header = SectionHeader(bytes, c.section);
        if (header != 0)
            PutField(&bytes, header + c.field, c.value);
        libraries.push_back({ c.name, header != 0 ? bytes : "", c.mapsHere });  // empty: no such section
    }
    return libraries;
}
