// Which file an open handle is.
#include "core/file_identity.h"
#include "core/library_path.h"
#include "core/status.h"
#include <wchar.h>

// Final paths may be longer than the path that names a file (a folder reached through
// a link), and carry a "\\?\" prefix.
enum { kFinalPathSize = 1024 };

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

bool IsOwnFileOf(HANDLE file, const WCHAR* folder, const WCHAR* name)
{
    FinalPathFunction finalPath = (FinalPathFunction)(void (*)())GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                                 "GetFinalPathNameByHandleW");
    if (!finalPath)
        return true;
    HANDLE directory = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    WCHAR folderPath[kFinalPathSize], filePath[kFinalPathSize];
    bool known = directory != INVALID_HANDLE_VALUE && FinalPath(finalPath, directory, folderPath)
                 && FinalPath(finalPath, file, filePath);
    DWORD error = GetLastError();
    if (directory != INVALID_HANDLE_VALUE)
        CloseHandle(directory);
    if (!known) {
        TraceFailure("IsOwnFileOf", "GetFinalPathNameByHandleW", error);
        return true;
    }
    size_t length = wcslen(folderPath);
    if (length > 0 && folderPath[length - 1] == L'\\')
        folderPath[--length] = L'\0';  // a drive's root
    WCHAR ownPath[kFinalPathSize];
    return BuildLibraryPath(ownPath, kFinalPathSize, folderPath, name) && IsSamePath(ownPath, filePath);
}

bool IsSameFile(HANDLE file, const WCHAR* path)
{
    HANDLE other = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                               0, NULL);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION own, its;
    bool known = GetFileInformationByHandle(file, &own) && GetFileInformationByHandle(other, &its);
    CloseHandle(other);
    return !known
           || (own.dwVolumeSerialNumber == its.dwVolumeSerialNumber && own.nFileIndexHigh == its.nFileIndexHigh
               && own.nFileIndexLow == its.nFileIndexLow);
}
