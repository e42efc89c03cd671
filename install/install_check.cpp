// Start-up check of the game's files and the patch's libraries.
#include "install/install_check.h"
#include "core/file_identity.h"
#include "core/library_path.h"
#include "core/status.h"
#include "install/fingerprint.h"
#include "install/library_file.h"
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

// The current directory and the full path of a library in it. They are built from
// the wide current directory, so that a folder name the ANSI code page cannot spell
// (or would spell as another folder's name) still names this folder. A current
// directory that cannot be read (0 beyond MAX_PATH), is longer than 248 characters,
// or leaves no room for the name gives no path at all, which counts as a library that
// does not load: a cut path could name another file.
static bool LibraryPath(const WCHAR* name, WCHAR directory[kDirectorySize], WCHAR path[MAX_PATH])
{
    DWORD length = GetCurrentDirectoryW(kDirectorySize, directory);
    return length != 0 && length < kDirectorySize && BuildLibraryPath(path, MAX_PATH, directory, name);
}

static void CheckPatchLibrary()
{
    WCHAR directory[kDirectorySize], path[MAX_PATH];
    LibraryFile library;
    if (!LibraryPath(L"wsock32.dll", directory, path) || !OpenLibraryFile(path, &library)) {
        PostStatus("Patched WSOCK32.DLL is missing");
        return;
    }
    LibraryVerdict verdict = CheckLibrary(&library, "patch");
    CloseLibraryFile(&library);
    if (verdict == kDoesNotLoad)
        PostStatus("Patched WSOCK32.DLL is missing");
    else if (verdict == kLoadsWithoutExport)
        PostStatus("Unknown WSOCK32.DLL found");
    else if (SystemMapsItsOwn(L"wsock32.dll"))  // the game, started the same way, runs without the patch
        PostStatus("Patched WSOCK32.DLL not loaded, see ZelbrinPatchConfig-readme.txt");
}

// Whether deleting the old library by its name removes nothing but that name: the
// file is the folder's winmm.dll itself, reached through no symbolic link (Wine follows
// one for the delete too, and would delete the installed patch or a file outside the
// folder), and wsock32.dll does not reach the same file (through a link to winmm.dll's
// name, or as another name of it), so the installed patch keeps loading.
static bool IsRemovable(const LibraryFile& library, const WCHAR* directory)
{
    WCHAR patch[MAX_PATH];
    if (!IsOwnFileOf(library.file, directory, L"winmm.dll")) {
        TraceFailure("winmm.dll", "a link, kept", 0);
        return false;
    }
    if (BuildLibraryPath(patch, MAX_PATH, directory, L"wsock32.dll") && IsSameFile(library.file, patch)) {
        TraceFailure("winmm.dll", "wsock32.dll's file, kept", 0);
        return false;
    }
    return true;
}

// Deletes the old library by its path and says so only once the name is gone: under
// Wine the delete call reports success in a folder that keeps the file, and a file
// held open with delete sharing is only marked for deletion.
static bool DeleteOldLibrary(const WCHAR* path)
{
    if (!DeleteFileW(path)) {
        TraceFailure("winmm.dll", "DeleteFileW", GetLastError());
        return false;
    }
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;
    TraceFailure("winmm.dll", "still there", 0);
    return false;
}

static void CheckOldPatchLibrary()
{
    WCHAR directory[kDirectorySize], path[MAX_PATH];
    LibraryFile library;
    if (!LibraryPath(L"winmm.dll", directory, path) || !OpenLibraryFile(path, &library))
        return;
    bool old = CheckLibrary(&library, "patch") == kExportsFunction;
    bool removable = old && IsRemovable(library, directory);
    CloseLibraryFile(&library);  // first: a mapped or open file cannot be deleted
    if (!old)
        return;
    PostStatus(removable && DeleteOldLibrary(path) ? "Old WINMM.DLL found and deleted"
                                                   : "Failed to delete old WINMM.DLL");
}

void CheckInstallation()
{
    CheckGameExe();
    CheckGameLibrary();
    CheckPatchLibrary();
    CheckOldPatchLibrary();
}
