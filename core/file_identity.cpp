// Which file an open handle is.
#include "core/file_identity.h"
#include "core/library_path.h"
#include "core/status.h"
#include <wchar.h>

typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);

// The path the open file or folder has once every link is followed, as
// FinalPathOfFolder gives it.
static bool FinalPathOf(HANDLE handle, WCHAR path[kFinalPathSize])
{
    FinalPathFunction finalPath = (FinalPathFunction)(void (*)())GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                                 "GetFinalPathNameByHandleW");
    DWORD length = finalPath ? finalPath(handle, path, kFinalPathSize, 0) : 0;
    if (length == 0 || length >= kFinalPathSize)
        return false;
    if (path[length - 1] == L'\\')
        path[length - 1] = L'\0';
    return true;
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

bool FinalPathOfFolder(const WCHAR* folder, WCHAR path[kFinalPathSize])
{
    HANDLE directory = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (directory == INVALID_HANDLE_VALUE)
        return false;
    bool known = FinalPathOf(directory, path);
    CloseHandle(directory);
    return known;
}

// Whether filePath, a final path, is folder (a final path) and name.
static bool IsPathIn(const WCHAR* filePath, const WCHAR* folder, const WCHAR* name)
{
    WCHAR own[kFinalPathSize];
    return BuildLibraryPath(own, kFinalPathSize, folder, name) && IsSamePath(own, filePath);
}

bool IsFinalPathIn(HANDLE file, const WCHAR* folder, const WCHAR* name)
{
    WCHAR path[kFinalPathSize];
    return FinalPathOf(file, path) && IsPathIn(path, folder, name);
}

bool IsOwnFileOf(HANDLE file, const WCHAR* folder, const WCHAR* name)
{
    WCHAR folderPath[kFinalPathSize], filePath[kFinalPathSize];
    if (!FinalPathOfFolder(folder, folderPath) || !FinalPathOf(file, filePath)) {
        TraceFailure("IsOwnFileOf", "no final paths", GetLastError());
        return true;
    }
    return IsPathIn(filePath, folderPath, name);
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

bool MarkForDeletion(HANDLE file, bool* supported)
{
    typedef BOOL(WINAPI * SetInformationFunction)(HANDLE, int, LPVOID, DWORD);
    const int kFileDispositionInfo = 4;  // FILE_INFO_BY_HANDLE_CLASS
    SetInformationFunction setInformation = (SetInformationFunction)(void (*)())GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle");
    if (supported)
        *supported = setInformation != NULL;
    BOOLEAN remove = TRUE;  // FILE_DISPOSITION_INFO
    if (setInformation && setInformation(file, kFileDispositionInfo, &remove, sizeof remove))
        return true;
    if (setInformation)
        TraceFailure("MarkForDeletion", "SetFileInformationByHandle", GetLastError());
    return false;
}
