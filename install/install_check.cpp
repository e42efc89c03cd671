// Start-up check of the game's files and the patch's libraries.
#include "install/install_check.h"
#include "core/status.h"
#include "install/exports.h"
#include "install/image_file.h"
#include "core/library_path.h"
#include "install/fingerprint.h"
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

// The current directory is asked for with room for 248 characters and the zero byte.
enum { kDirectorySize = 249 };

// Final paths may be longer than the path that names a file (a folder reached through
// a link), and carry a "\\?\" prefix.
enum { kFinalPathSize = 1024 };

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

// Tells a developer why a library counts as missing or stays (seen with a debugger, or
// WINEDEBUG=+debugstr under Wine); the player sees only the status lines. error 0: no
// call failed.
static void TraceFailure(const char* step, const WCHAR* name, DWORD error)
{
    char text[160];
    _snprintf(text, sizeof text, "CheckInstallation: %ls: %s (error %lu)\n", name, step, error);
    text[sizeof text - 1] = '\0';
    OutputDebugStringA(text);
}

// A library file of the current directory, opened for reading and mapped as data (the
// file's own bytes) and as an image section, laid out as the loader maps it (which runs
// nothing). For a name it knows the system may map a library of its own instead (Wine
// does for wsock32.dll and winmm.dll, for the image section as for the loader, unless
// told to take the native file first): then the image is the file laid out by this
// program.
struct LibraryFile {
    const WCHAR* name;
    WCHAR directory[kDirectorySize];
    WCHAR path[MAX_PATH];
    HANDLE file;
    const unsigned char* bytes;
    size_t size;
    const unsigned char* image;
    size_t imageSize;  // the bytes of it that can be read
    bool laidOut;      // the image is this program's own memory
    bool systemsOwn;   // the system maps another library for this file
};

static void ReleaseImage(LibraryFile* library)
{
    if (library->image && library->laidOut)
        HeapFree(GetProcessHeap(), 0, (void*)library->image);
    else if (library->image)
        UnmapViewOfFile(library->image);
    library->image = NULL;
}

static void CloseLibrary(LibraryFile* library)
{
    ReleaseImage(library);
    if (library->bytes)
        UnmapViewOfFile(library->bytes);
    if (library->file != INVALID_HANDLE_VALUE)
        CloseHandle(library->file);
    library->bytes = NULL;
    library->file = INVALID_HANDLE_VALUE;
}

// The file's bytes as a read-only view. Empty files (and devices and pipes, whose
// size is 0) cannot be mapped and are no library anyway.
static bool MapBytes(LibraryFile* library)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(library->file, &information)) {
        TraceFailure("GetFileInformationByHandle", library->name, GetLastError());
        return false;
    }
    if (information.nFileSizeHigh != 0 || information.nFileSizeLow == 0)
        return false;
    HANDLE mapping = CreateFileMappingW(library->file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (mapping) {
        library->bytes = (const unsigned char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        library->size = information.nFileSizeLow;
        CloseHandle(mapping);  // the view keeps the mapping
    }
    if (!library->bytes)
        TraceFailure("MapViewOfFile", library->name, GetLastError());
    return library->bytes != NULL;
}

// Pages that a mapped image's export directory may use: committed and readable.
static bool IsReadable(const MEMORY_BASIC_INFORMATION& region)
{
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ
                           | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & readable) && !(region.Protect & PAGE_GUARD);
}

// The bytes from a mapped image's base that can be read in a row, as the memory
// manager reports them: a crafted image's headers may claim more than is readable.
static size_t ReadableImageSize(const void* image)
{
    const unsigned char* base = (const unsigned char*)image;
    size_t size = 0;
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(base + size, &region, sizeof region) == sizeof region && region.AllocationBase == image
           && IsReadable(region))
        size = (const unsigned char*)region.BaseAddress + region.RegionSize - base;
    return size;
}

// The file laid out by this program, in place of the system's own library.
static bool LayOut(LibraryFile* library)
{
    size_t size = ImageSizeOf(library->bytes, library->size);
    unsigned char* image = size ? (unsigned char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size) : NULL;
    if (!image) {
        TraceFailure("no memory for the image", library->name, 0);
        return false;
    }
    LayOutImage(library->bytes, library->size, image, size);
    library->image = image;
    library->imageSize = size;
    library->laidOut = true;
    return true;
}

// The file as an image section, if the system's own image rules accept it; where the
// system maps a library of its own for it, the file laid out here.
static bool MapImage(LibraryFile* library)
{
    HANDLE section = CreateFileMappingW(library->file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL);
    if (section) {
        library->image = (const unsigned char*)MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
        CloseHandle(section);
    }
    if (!library->image) {
        TraceFailure("SEC_IMAGE", library->name, GetLastError());
        return false;
    }
    library->imageSize = ReadableImageSize(library->image);
    if (IsImageOfFile(library->image, library->imageSize, library->bytes, library->size))
        return true;
    library->systemsOwn = true;
    ReleaseImage(library);
    return LayOut(library);
}

static bool KeepsItsHeaders(const LibraryFile& library)
{
    if (IsLoadableImageFile(library.bytes, library.size))
        return true;
    TraceFailure("no 32-bit image, or a section over its headers", library.name, 0);
    return false;
}

// Opens and maps a library of the current directory, named by its full path, if it is
// one that loads: a 32-bit image whose headers stay in place when it is mapped, and
// that the system maps as an image. The path is built from the wide current directory,
// so that a folder name the ANSI code page cannot spell (or would spell as another
// folder's name) still names this folder. A current directory that cannot be read
// (0 beyond MAX_PATH), is longer than 248 characters, or leaves no room for the name
// gives no path at all and counts as a library that does not load: a cut path could
// name another file. On false nothing stays open.
static bool OpenLibrary(const WCHAR* name, LibraryFile* library)
{
    ZeroMemory(library, sizeof *library);
    library->name = name;
    library->file = INVALID_HANDLE_VALUE;
    DWORD length = GetCurrentDirectoryW(kDirectorySize, library->directory);
    if (length == 0 || length >= kDirectorySize
        || !BuildLibraryPath(library->path, MAX_PATH, library->directory, name))
        return false;
    // The loader's own sharing: a game that runs with the library loaded does not stop it.
    library->file = CreateFileW(library->path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, 0, NULL);
    if (library->file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            TraceFailure("CreateFileW", name, error);
        return false;
    }
    // A section laid over the headers leaves an image whose headers are no longer the
    // file's (Wine maps it so, and its loader crashed reading them; Windows refuses it):
    // such a file counts as one that does not load, never as the system's own library.
    bool loads = MapBytes(library) && KeepsItsHeaders(*library) && MapImage(library);
    if (!loads)
        CloseLibrary(library);
    return loads;
}

// Whether the library exports "patch", read from its image's export directory:
// GetProcAddress would load the target of a forwarder and run its entry point, and
// trusts a corrupt directory.
static bool ExportsPatch(const LibraryFile& library)
{
    return ExportsFunction(library.image, library.imageSize, "patch");
}

static void CheckPatchLibrary()
{
    LibraryFile library;
    if (!OpenLibrary(L"wsock32.dll", &library)) {
        PostStatus("Patched WSOCK32.DLL is missing");
        return;
    }
    bool patched = ExportsPatch(library);
    CloseLibrary(&library);
    if (!patched)
        PostStatus("Unknown WSOCK32.DLL found");
    else if (library.systemsOwn)  // the game, started the same way, runs without the patch
        PostStatus("Patched WSOCK32.DLL found but not loaded, see the read-me");
}

typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

// The path a handle's file has once every link is followed, or false.
static bool FinalPath(FinalPathFunction finalPath, HANDLE file, WCHAR path[kFinalPathSize])
{
    DWORD length = finalPath(file, path, kFinalPathSize, 0);
    return length != 0 && length < kFinalPathSize;
}

// Whether two final paths name the same file. Both come from the file system, so only
// the case of the name asked for may differ; ASCII letters are compared without
// case, everything else exactly (a locale's case rules could make "I" no "i").
static bool IsSamePath(const WCHAR* a, const WCHAR* b)
{
    for (;; a++, b++) {
        WCHAR x = *a >= L'A' && *a <= L'Z' ? *a - L'A' + L'a' : *a;
        WCHAR y = *b >= L'A' && *b <= L'Z' ? *b - L'A' + L'a' : *b;
        if (x != y)
            return false;
        if (x == L'\0')
            return true;
    }
}

// Whether the opened file is reached through no symbolic link of its own: its final
// path is its folder's final path and its name. Windows XP has no such call and no
// symbolic links to files; where the call fails, the file counts as no link and the
// check of wsock32.dll below still holds.
static bool IsItsOwnFile(const LibraryFile& library)
{
    FinalPathFunction finalPath = (FinalPathFunction)(void (*)())GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                                 "GetFinalPathNameByHandleW");
    if (!finalPath)
        return true;
    HANDLE folder = CreateFileW(library.directory, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    WCHAR folderPath[kFinalPathSize], filePath[kFinalPathSize];
    bool known = folder != INVALID_HANDLE_VALUE && FinalPath(finalPath, folder, folderPath)
                 && FinalPath(finalPath, library.file, filePath);
    DWORD error = GetLastError();
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    if (!known) {
        TraceFailure("GetFinalPathNameByHandleW", library.name, error);
        return true;
    }
    size_t length = wcslen(folderPath);
    if (length > 0 && folderPath[length - 1] == L'\\')
        folderPath[--length] = L'\0';  // a drive's root
    WCHAR ownPath[kFinalPathSize];
    if (BuildLibraryPath(ownPath, kFinalPathSize, folderPath, library.name) && IsSamePath(ownPath, filePath))
        return true;
    TraceFailure("a link, kept", library.name, 0);
    return false;
}

// Whether the opened file is the folder's wsock32.dll under no other name than this
// one: then deleting it removes the installed patch. A second name of that file (a
// hard link) may go.
static bool IsOnlyNameOfPatch(const LibraryFile& library)
{
    WCHAR path[MAX_PATH];
    if (!BuildLibraryPath(path, MAX_PATH, library.directory, L"wsock32.dll"))
        return false;
    HANDLE patch = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                               0, NULL);
    if (patch == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION own, other;
    bool known = GetFileInformationByHandle(library.file, &own) && GetFileInformationByHandle(patch, &other);
    CloseHandle(patch);
    if (!known)
        return true;  // cannot tell: keep it
    bool only = own.dwVolumeSerialNumber == other.dwVolumeSerialNumber && own.nFileIndexHigh == other.nFileIndexHigh
                && own.nFileIndexLow == other.nFileIndexLow && own.nNumberOfLinks < 2;
    if (only)
        TraceFailure("wsock32.dll's only name, kept", library.name, 0);
    return only;
}

// Deletes the old library by its path and says so only once the name is gone: under
// Wine the delete call reports success in a folder that keeps the file, and a file
// held open with delete sharing is only marked for deletion.
static bool DeleteOldLibrary(const LibraryFile& library)
{
    if (!DeleteFileW(library.path)) {
        TraceFailure("DeleteFileW", library.name, GetLastError());
        return false;
    }
    if (GetFileAttributesW(library.path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;
    TraceFailure("still there", library.name, 0);
    return false;
}

static void CheckOldPatchLibrary()
{
    LibraryFile library;
    if (!OpenLibrary(L"winmm.dll", &library))
        return;
    bool old = ExportsPatch(library);
    // Wine follows a symbolic link for every file call, the delete included, so the
    // link's target (the installed patch, or a file outside the folder) would go.
    bool removable = old && IsItsOwnFile(library) && !IsOnlyNameOfPatch(library);
    CloseLibrary(&library);  // first: a mapped or open file cannot be deleted
    if (!old)
        return;
    PostStatus(removable && DeleteOldLibrary(library) ? "Old WINMM.DLL found and deleted"
                                                      : "Failed to delete old WINMM.DLL");
}

void CheckInstallation()
{
    CheckGameExe();
    CheckGameLibrary();
    CheckPatchLibrary();
    CheckOldPatchLibrary();
}
