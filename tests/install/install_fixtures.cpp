// Fixtures of the installation check tests.
#include "tests/install/install_fixtures.h"
#include "tests/faults/pe_image.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <string.h>
#include <windows.h>
#include <tlhelp32.h>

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
    size_t sections = Read(bytes, headers + 4, 2);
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
