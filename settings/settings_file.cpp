// Reading and writing patch.cfg in the current directory.
#include "settings/settings.h"
#include "core/file_identity.h"
#include "core/status.h"
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static const char kConfigName[] = "patch.cfg";
// The new file is written completely under a name of its own first, then renamed
// over patch.cfg, so that a failed save never leaves a half-written patch.cfg and
// the file in place is always one save's complete file. The save creates that file
// with CREATE_NEW, which never opens a name that exists (another copy's file, a
// leftover, a link, a pipe) and which the file system decides atomically: on a name
// that is taken it tries the next of a series. Copies that save at the same
// moment therefore write separate files, even under two Wine servers or two Windows
// sessions, which share no named object. A save that dies before its rename leaves
// its file behind; later saves take the next free name and remove such files once
// they are provably stale leftovers (RemoveStaleLeftovers), so that they do not
// pile up until every name is taken.
static const char kTempName[] = "patch.cfg.new";  // then patch.cfg.new1 ... patch.cfg.new999
static const int kTempNameCount = 1000;
enum { kTempNameSize = sizeof kTempName + 3 };  // the longest name and its zero byte

enum SaveResult { kSaved, kAccessDenied, kFailed };

// Opens patch.cfg for reading, as stored, when it is a regular file. A device or a
// pipe can stand in its place under Wine: one that never ends (a link to /dev/zero)
// would keep the reader going for ever, so it is treated as a missing file.
static FILE* OpenConfigForReading()
{
    // The sharing of the C library's own fopen
    HANDLE handle = CreateFileA(kConfigName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return NULL;
    int descriptor = GetFileType(handle) == FILE_TYPE_DISK ? _open_osfhandle((intptr_t)handle, _O_RDONLY | _O_BINARY)
                                                           : -1;
    if (descriptor == -1) {
        CloseHandle(handle);
        return NULL;
    }
    FILE* file = _fdopen(descriptor, "rb");
    if (!file)
        _close(descriptor);
    return file;
}

// Whether name is something other than a regular file or a directory (a device or a
// pipe), which a rename may not replace.
static bool IsSpecialFile(const char* name)
{
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool special = GetFileType(handle) != FILE_TYPE_DISK;
    CloseHandle(handle);
    return special;
}

void LoadSettings()
{
    FILE* file = OpenConfigForReading();
    if (!file)
        return;  // no file: the current values stay, nothing to report
    ReadSettingsFrom(file, &g_settings);
    fclose(file);
    PostStatus("Config read from PATCH.CFG");
}

// The temporary file's name number n of the series.
static void TempName(int n, char* name, size_t size)
{
    _snprintf(name, size, n ? "%s%d" : "%s", kTempName, n);
    name[size - 1] = '\0';
}

// Whether name is one of the series, exactly as a save writes it.
static bool IsTempName(const char* name)
{
    const size_t prefix = sizeof kTempName - 1;
    if (strncmp(name, kTempName, prefix) != 0)
        return false;
    long n = strtol(name + prefix, NULL, 10);
    char own[kTempNameSize];
    TempName((int)n, own, sizeof own);
    return n >= 0 && n < kTempNameCount && strcmp(own, name) == 0;
}

// A file of the series last written longer ago than this is stale: a save keeps
// its file open while it writes it and renames it milliseconds later.
static const ULONGLONG kStaleAge = 10ull * 60 * 10000000;  // ten minutes, in 100 ns units

// Whether the opened file is what a save that died leaves: a file with no other
// name, whose final path is the folder's and name (no link to another file), not
// written for kStaleAge. Everything is read from the handle: a file put in the name's
// place meanwhile is not the one judged. A folder does not open without backup
// semantics, and neither a read-only file nor a pipe or a device can be deleted
// through a handle: those stay too.
static bool IsStaleLeftover(HANDLE file, const WCHAR* folder, const char* name)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) || info.nNumberOfLinks != 1)
        return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG written = (ULONGLONG)info.ftLastWriteTime.dwHighDateTime << 32 | info.ftLastWriteTime.dwLowDateTime;
    ULONGLONG current = (ULONGLONG)now.dwHighDateTime << 32 | now.dwLowDateTime;
    if (current < written || current - written < kStaleAge)
        return false;  // written lately, or the clock was set back
    WCHAR wide[kTempNameSize];
    for (size_t i = 0; i < kTempNameSize; i++)
        wide[i] = (unsigned char)name[i];  // a name of the series: ASCII
    return IsFinalPathIn(file, folder, wide);
}

// Removes the files of the series in the current folder that saves which died left
// behind (IsStaleLeftover), each proved and deleted through one handle opened for
// deletion. A file that another process holds open without delete sharing (a save
// still writing it) does not open, and while the handle is open here no other
// process can rename or delete the file. Windows XP has neither call: there no file
// can be proved a leftover, and none is removed.
static void RemoveStaleLeftovers()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("patch.cfg.new*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return;  // none, the common case
    WCHAR folder[kFinalPathSize];
    if (FinalPathOfFolder(L".", folder)) {
        do {
            if (!IsTempName(found.cFileName))
                continue;
            HANDLE file = CreateFileA(found.cFileName, DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
            if (file == INVALID_HANDLE_VALUE)
                continue;  // in use, or gone
            if (IsStaleLeftover(file, folder, found.cFileName))
                MarkForDeletion(file, NULL);  // deleted once this handle is closed
            CloseHandle(file);
        } while (FindNextFileA(search, &found));
    }
    FindClose(search);
}

// Creates a file that did not exist under the first free name of the series; name
// receives it. On failure result says why.
static HANDLE CreateTempFile(char* name, size_t size, SaveResult* result)
{
    for (int n = 0; n < kTempNameCount; n++) {
        TempName(n, name, size);
        HANDLE handle = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (handle != INVALID_HANDLE_VALUE)
            return handle;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            TraceFailure(name, "CreateFileA", error);
            *result = error == ERROR_ACCESS_DENIED ? kAccessDenied : kFailed;
            return INVALID_HANDLE_VALUE;
        }
    }
    TraceFailure(name, "CreateFileA", ERROR_FILE_EXISTS);  // every name is taken
    *result = kFailed;
    return INVALID_HANDLE_VALUE;
}

// Writes the settings into the new file in text mode (CR LF line ends) and closes
// it. Every step is checked: some write errors show only at the flush to disk or
// the close.
static bool WriteTempFile(HANDLE handle, const PatchSettings* settings)
{
    int descriptor = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_TEXT);
    if (descriptor == -1) {
        CloseHandle(handle);
        return false;
    }
    FILE* file = _fdopen(descriptor, "w");
    if (!file) {
        _close(descriptor);
        return false;
    }
    bool ok = WriteSettingsTo(file, settings);
    ok = fflush(file) == 0 && ok;
    ok = !ferror(file) && ok;
    ok = _commit(_fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    return ok;
}

// Virus scanners and indexers hold new files open for a moment, so a refused
// rename is tried again for about a second before it counts.
static bool ReplaceConfig(const char* name, SaveResult* result)
{
    for (int attempt = 0;; attempt++) {
        if (MoveFileExA(name, kConfigName, MOVEFILE_REPLACE_EXISTING))
            return true;
        DWORD error = GetLastError();
        bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                         || error == ERROR_LOCK_VIOLATION;
        if (!transient || attempt == 9) {
            TraceFailure(name, "MoveFileExA", error);
            *result = error == ERROR_ACCESS_DENIED ? kAccessDenied : kFailed;
            return false;
        }
        Sleep(100);
    }
}

static SaveResult WriteConfig(const PatchSettings* settings)
{
    // Windows refuses to replace a read-only file (Wine would not), and a
    // directory of that name cannot be written either: refuse both up front.
    DWORD attributes = GetFileAttributesA(kConfigName);
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return kAccessDenied;
    // Under Wine a rename never replaces a device or a pipe: say so at once.
    if (IsSpecialFile(kConfigName))
        return kFailed;

    RemoveStaleLeftovers();
    SaveResult result = kSaved;
    char name[kTempNameSize];
    HANDLE handle = CreateTempFile(name, sizeof name, &result);
    if (handle == INVALID_HANDLE_VALUE)
        return result;
    if (!WriteTempFile(handle, settings))
        result = kFailed;
    else if (ReplaceConfig(name, &result))
        return kSaved;
    // Only the file this save created is deleted, by the name it created.
    if (!DeleteFileA(name))
        TraceFailure(name, "DeleteFileA", GetLastError());
    return result;
}

bool SaveSettings()
{
    switch (WriteConfig(&g_settings)) {
    case kSaved:
        PostStatus("Config written to PATCH.CFG");
        return true;
    case kAccessDenied:
        PostStatus("Access denied to PATCH.CFG, try re-running as administrator");
        return false;
    default:
        PostStatus("Failed to write PATCH.CFG");
        return false;
    }
}
