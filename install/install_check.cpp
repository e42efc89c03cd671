// Start-up check of the game's files and the patch's libraries.
#include "install/install_check.h"
#include "core/status.h"
#include "install/exports.h"
#include "core/library_path.h"
#include "install/fingerprint.h"
#include <stdio.h>
#include <windows.h>

// The current directory is asked for with room for 248 characters and the zero byte.
enum { kDirectorySize = 249 };

static void CheckGameExe()
{
    FILE* file = fopen("zelbrin.exe", "rb");
    if (!file) {
        PostStatus("Failed to open ZELBRIN.EXE");
        return;
    }
    bool supported = IsSupportedExe(file);
    fclose(file);
    PostStatus(supported ? "Supported ZELBRIN.EXE found"
                         : "Unrecognised ZELBRIN.EXE found (v1.21 is needed)");
}

static void CheckGameLibrary()
{
    FILE* file = fopen("ref_gl.dll", "rb");
    if (!file) {
        PostStatus("Failed to open REF_GL.DLL");
        return;
    }
    bool matching = IsMatchingRefGl(file);
    fclose(file);
    if (!matching)
        PostStatus("Unrecognised REF_GL.DLL found (v1.21 is needed)");
}

// Maps a library of the current directory, named by its full path, without running
// its entry point or resolving its imports. The path is built from the wide current
// directory, so that a folder name the ANSI code page cannot spell (or would spell as
// another folder's name) still names this folder. A current directory that cannot be
// read (0 beyond MAX_PATH), is longer than 248 characters, or leaves no room for the
// name gives no path at all and counts as a library that does not load: a cut path
// could name another file.
static HMODULE MapLibrary(const WCHAR* name, WCHAR path[MAX_PATH])
{
    WCHAR directory[kDirectorySize];
    DWORD length = GetCurrentDirectoryW(kDirectorySize, directory);
    if (length == 0 || length >= kDirectorySize)
        return NULL;
    if (!BuildLibraryPath(path, MAX_PATH, directory, name))
        return NULL;
    return LoadLibraryExW(path, NULL, DONT_RESOLVE_DLL_REFERENCES);
}

// Pages that a mapped image's export directory may use: committed and readable.
static bool IsReadable(const MEMORY_BASIC_INFORMATION& region)
{
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ
                           | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & readable) && !(region.Protect & PAGE_GUARD);
}

// The bytes from the image's base that can be read in a row, as the memory manager
// reports them: a crafted image's headers may claim more than is readable.
static size_t ReadableImageSize(HMODULE library)
{
    const unsigned char* base = (const unsigned char*)library;
    size_t size = 0;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(base + size, &region, sizeof region) == sizeof region && region.AllocationBase == library
           && IsReadable(region))
        size = (const unsigned char*)region.BaseAddress + region.RegionSize - base;
    return size;
}

// Whether the mapped library exports "patch", read from its export directory:
// GetProcAddress would load the target of a forwarder and run its entry point, and
// trusts a corrupt directory.
static bool ExportsPatch(HMODULE library)
{
    return ExportsFunction((const unsigned char*)library, ReadableImageSize(library), "patch");
}

static void CheckPatchLibrary()
{
    WCHAR path[MAX_PATH];
    HMODULE library = MapLibrary(L"wsock32.dll", path);
    if (!library) {
        PostStatus("Patched WSOCK32.DLL is missing");
        return;
    }
    bool patched = ExportsPatch(library);
    FreeLibrary(library);
    if (!patched)
        PostStatus("Unknown WSOCK32.DLL found");
}

static void CheckOldPatchLibrary()
{
    WCHAR path[MAX_PATH];
    HMODULE library = MapLibrary(L"winmm.dll", path);
    if (!library)
        return;
    bool old = ExportsPatch(library);
    FreeLibrary(library);  // first: a mapped file cannot be deleted
    if (!old)
        return;
    PostStatus(DeleteFileW(path) ? "Old WINMM.DLL found and deleted" : "Failed to delete old WINMM.DLL");
}

void CheckInstallation()
{
    CheckGameExe();
    CheckGameLibrary();
    CheckPatchLibrary();
    CheckOldPatchLibrary();
}
