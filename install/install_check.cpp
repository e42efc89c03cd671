// Start-up check of the game's files and the patch's libraries.
#include "install/install_check.h"
#include "core/file_identity.h"
#include "core/library_path.h"
#include "core/status.h"
#include "install/fingerprint.h"
#include "install/library_file.h"
#include "install/load_order.h"
#include <stdio.h>
#include <windows.h>

// The current directory is asked for with room for 248 characters and the zero byte.
enum { kDirectorySize = 249 };

// One of the game's files: the line where it does not open, and where its fingerprints
// do and do not match (NULL: none).
static void CheckGameFile(const char* name, bool (*matches)(FILE*), const char* missing, const char* found,
                          const char* other)
{
    FILE* file = fopen(name, "rb");
    if (!file) {
        PostStatus(missing);
        return;
    }
    const char* line = matches(file) ? found : other;
    fclose(file);
    if (line)
        PostStatus(line);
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
    HANDLE file = LibraryPath(L"wsock32.dll", directory, path) ? OpenLibrary(path, 0) : INVALID_HANDLE_VALUE;
    LibraryVerdict verdict = file != INVALID_HANDLE_VALUE ? CheckLibrary(file, "patch") : kDoesNotLoad;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (verdict == kDoesNotLoad)
        PostStatus("Patched WSOCK32.DLL is missing");
    else if (verdict == kLoadsWithoutExport)
        PostStatus("Unknown WSOCK32.DLL found");
    else if (verdict == kNotChecked)
        PostStatus("Could not check WSOCK32.DLL, see ZelbrinPatchConfig-readme.txt");
    else if (RunsUnderWine() && !GameTakesFolderLibrary(directory, L"wsock32"))
        PostStatus("Patched WSOCK32.DLL not loaded, see ZelbrinPatchConfig-readme.txt");
}

// Whether deleting the old library removes nothing but that name: the file is the
// folder's winmm.dll itself, reached through no symbolic link (Wine follows one for the
// delete too, and would delete the installed patch or a file outside the folder), and
// wsock32.dll does not reach the same file (through a link to winmm.dll's name, or as
// another name of it), so the installed patch keeps loading.
static bool IsRemovable(HANDLE file, const WCHAR* directory)
{
    WCHAR patch[MAX_PATH];
    if (!IsOwnFileOf(file, directory, L"winmm.dll")) {
        TraceFailure("winmm.dll", "a link, kept", 0);
        return false;
    }
    if (BuildLibraryPath(patch, MAX_PATH, directory, L"wsock32.dll") && IsSameFile(file, patch)) {
        TraceFailure("winmm.dll", "wsock32.dll's file, kept", 0);
        return false;
    }
    return true;
}

// Deletes the old library through the handle that proved it, and closes that, so that the name goes only
// from the file that was judged; where the system cannot (Windows XP, which has no links
// to files either), by its path once the handle is closed. Says so only once the name is
// gone: a file that another program holds open with delete sharing is only marked.
static bool DeleteOldLibrary(HANDLE file, const WCHAR* path)
{
    bool supported = false;
    bool marked = MarkForDeletion(file, &supported);
    CloseHandle(file);
    if (!supported) {
        marked = DeleteFileW(path) != 0;
        if (!marked)
            TraceFailure("winmm.dll", "DeleteFileW", GetLastError());
    }
    if (marked && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;
    TraceFailure("winmm.dll", "still there", 0);
    return false;
}

static void CheckOldPatchLibrary()
{
    WCHAR directory[kDirectorySize], path[MAX_PATH];
    if (!LibraryPath(L"winmm.dll", directory, path))
        return;
    HANDLE file = OpenLibrary(path, DELETE);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
        file = OpenLibrary(path, 0);  // held without delete sharing, or not ours to delete: judged all the same
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (CheckLibrary(file, "patch") != kExportsFunction) {
        CloseHandle(file);
        return;
    }
    bool deleted = false;
    if (IsRemovable(file, directory))
        deleted = DeleteOldLibrary(file, path);
    else
        CloseHandle(file);
    PostStatus(deleted ? "Old WINMM.DLL found and deleted" : "Failed to delete old WINMM.DLL");
}

void CheckInstallation()
{
    CheckGameFile("zelbrin.exe", IsSupportedExe, "Failed to open ZELBRIN.EXE", "Supported ZELBRIN.EXE found",
                  "Unrecognised ZELBRIN.EXE found (v1.21 is needed)");
    CheckGameFile("ref_gl.dll", IsMatchingRefGl, "Failed to open REF_GL.DLL", NULL,
                  "Unrecognised REF_GL.DLL found (v1.21 is needed)");
    CheckPatchLibrary();
    CheckOldPatchLibrary();
}
