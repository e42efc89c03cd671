// Fixtures of the installation check tests: the synthetic game files, the stand-in
// libraries built with the tests, and what a check may leave behind.
#pragma once
#include "tests/support/game_files.h"
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>
#include <windows.h>

// The stand-in libraries next to the test program: one exports exactly "patch", the
// other only "patch@0", "Patch" and "_patch". Both leave markers if their code runs.
extern const char kPatchLibrary[];
extern const char kOtherLibrary[];
std::string TestProgramDirectory();
std::string FixtureLibrary(const char* fixture);
// The system's own library of that name, as this machine has it.
std::string SystemLibrary(const char* name);

// The exported names of a library file, read from its export directory.
std::vector<std::string> ExportNames(const std::string& path);

// The marker files that the stand-in libraries leave in the current directory.
std::vector<std::string> MarkersLeft();

// Modules of a process (0: this one) whose file lies in directory (compared
// case-insensitively).
std::vector<std::string> ModulesIn(const std::string& directory, DWORD processId = 0);

// Views of files in directory that a process has mapped, modules or not, as the
// system names their files.
std::vector<std::string> ViewsIn(const std::string& directory, HANDLE process = GetCurrentProcess());

// Whether nobody holds path open: it opens without any sharing.
bool NobodyHolds(const char* path);

// Whether this session starts programs without "wsock32,winmm=n,b" in
// WINEDLLOVERRIDES (ZPC_WITHOUT_DLL_OVERRIDES is set), so that Wine's loader hands
// out its own wsock32.dll and winmm.dll for the game directory's.
bool WithoutDllOverrides();

// 32-bit libraries that load but whose export "patch" cannot be read: one field of
// the export directory pushed out of range each, or the directory made unreadable.
struct CraftedLibrary {
    const char* name;
    std::string bytes;
};
std::vector<CraftedLibrary> CorruptLibraries();

// The stand-in that exports "patch" with one field of a section header changed: an
// address of 0 (which lays the section over the headers), sections over each other,
// beyond the image's size, unaligned, raw data beyond the file. mapsHere says whether
// the file still maps as an image under Wine and exports "patch" (Wine maps sections
// over each other and raw sizes beyond the file; Windows refuses sections that are
// not in ascending order and adjacent). The bytes are empty if the stand-in lacks the
// section.
struct SectionTableCase {
    const char* name;
    std::string bytes;
    bool mapsHere;
};
std::vector<SectionTableCase> SectionTableLibraries();

// Libraries whose export "patch" forwards to "marker.patch": the stand-in built with
// a .def file and one made in memory. kMarkerLibrary is the name under which a test
// puts the stand-in that exports "patch" (and leaves markers when run).
std::vector<CraftedLibrary> ForwardingLibraries();
extern const char kMarkerLibrary[];
