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

// What the loader says of a library: it does not load, it loads without the export
// "patch", it exports it.
enum LoaderVerdict { kNotLoaded, kWithoutPatch, kWithPatch };

struct LibraryFile {
    std::string name;
    std::string bytes;
};

// Libraries and the loader's verdict on each, as Wine's loader gives it for the same
// bytes: real libraries cut short, their section tables pushed out of range, names out
// of order, export directories corrupt, images the format allows at its limits,
// forwarders to nothing and chains of them that end nowhere or loop. Some come with
// other files for the game directory (the libraries their forwarders name).
struct LoaderCase {
    std::string name;
    std::string bytes;
    std::vector<LibraryFile> others;
    LoaderVerdict verdict;
    bool endToEnd;  // one of each kind, for the tests that start the program
};
std::vector<LoaderCase> LoaderCases();

// The status lines of a complete game whose wsock32.dll and winmm.dll are both a
// library of that verdict: the patch's line, or none (and one more without the
// overrides, which make Wine's loader hand out its own wsock32.dll), and the old
// library's.
std::vector<std::string> LinesForBoth(LoaderVerdict verdict, bool withoutOverrides);

// Libraries whose export "patch" forwards to "marker.patch": the stand-in built with
// a .def file and one made in memory. kMarkerLibrary is the name under which a test
// puts the stand-in that exports "patch" (and leaves markers when run).
struct CraftedLibrary {
    const char* name;
    std::string bytes;
};
std::vector<CraftedLibrary> ForwardingLibraries();
extern const char kMarkerLibrary[];

// The stand-in that exports "patch", not built to be moved (so that the system leaves
// its relocation to the loader), its image base and size; with headersPage, its first
// block of relocations made one for the headers' page.
struct MovableLibrary {
    std::string bytes;
    uint32_t base, size;
};
MovableLibrary StandInRelocatedByTheLoader(bool headersPage);
