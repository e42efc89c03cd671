// Start-up check of the game's files and the patch's libraries.
#include "install/install_check.h"
#include "core/status.h"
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
// its entry point or resolving its imports. A current directory that cannot be read
// (GetCurrentDirectoryA gives 0 beyond MAX_PATH), is longer than 248 characters, or
// leaves no room for the name gives no path at all and counts as a library that does
// not load: a cut path could name another file.
static HMODULE MapLibrary(const char* name, char path[MAX_PATH])
{
    char directory[kDirectorySize];
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory)
        return NULL;
    if (!BuildLibraryPath(path, MAX_PATH, directory, name))
        return NULL;
    return LoadLibraryExA(path, NULL, DONT_RESOLVE_DLL_REFERENCES);
}

static void CheckPatchLibrary()
{
    char path[MAX_PATH];
    HMODULE library = MapLibrary("wsock32.dll", path);
    if (!library) {
        PostStatus("Patched WSOCK32.DLL is missing");
        return;
    }
    bool patched = GetProcAddress(library, "patch") != NULL;
    FreeLibrary(library);
    if (!patched)
        PostStatus("Unknown WSOCK32.DLL found");
}

static void CheckOldPatchLibrary()
{
    char path[MAX_PATH];
    HMODULE library = MapLibrary("winmm.dll", path);
    if (!library)
        return;
    bool old = GetProcAddress(library, "patch") != NULL;
    FreeLibrary(library);  // first: a mapped file cannot be deleted
    if (!old)
        return;
    PostStatus(DeleteFileA(path) ? "Old WINMM.DLL found and deleted" : "Failed to delete old WINMM.DLL");
}

void CheckInstallation()
{
    CheckGameExe();
    CheckGameLibrary();
    CheckPatchLibrary();
    CheckOldPatchLibrary();
}
