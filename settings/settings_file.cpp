// Reading and writing patch.cfg in the current directory.
#include "settings/settings.h"
#include "core/status.h"
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>

static const char kConfigName[] = "patch.cfg";
// The new file is written completely under this name first, then renamed over
// patch.cfg, so a failed save never leaves a half-written file behind. A leftover
// from a crash is simply overwritten by the next save.
static const char kTempName[] = "patch.cfg.new";
// Copies of the program that save at the same moment take turns: each one writes and
// renames the temporary file only while it holds this mutex, so that two never write
// into one file and patch.cfg is always one copy's complete file. A copy that dies
// holding it leaves it abandoned, which the next one takes as its own.
static const char kSaveTurnName[] = "ZelbrinPatchConfig.SaveSettings";
// Well beyond another copy's save with every rename retry (about a second), and
// short of the five seconds after which a window that handles no messages counts
// as not responding.
static const DWORD kSaveTurnWaitMs = 3000;

enum SaveResult { kSaved, kAccessDenied, kFailed };

// Opens patch.cfg for reading in text mode when it is a regular file. A device or a
// pipe can stand in its place under Wine: one that never ends (a link to /dev/zero)
// would keep the reader going for ever, so it is treated as a missing file.
static FILE* OpenConfigForReading()
{
    // The sharing of the C library's own fopen
    HANDLE handle = CreateFileA(kConfigName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return NULL;
    int descriptor = GetFileType(handle) == FILE_TYPE_DISK ? _open_osfhandle((intptr_t)handle, _O_RDONLY | _O_TEXT)
                                                           : -1;
    if (descriptor == -1) {
        CloseHandle(handle);
        return NULL;
    }
    FILE* file = _fdopen(descriptor, "r");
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

// Every step is checked: some write errors show only at the flush to disk or the close.
static bool WriteTempFile(const PatchSettings* settings, SaveResult* result)
{
    FILE* file = fopen(kTempName, "w");
    if (!file) {
        *result = errno == EACCES ? kAccessDenied : kFailed;
        return false;
    }
    bool ok = WriteSettingsTo(file, settings);
    ok = fflush(file) == 0 && ok;
    ok = !ferror(file) && ok;
    ok = _commit(_fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (!ok)
        *result = kFailed;
    return ok;
}

// Virus scanners and indexers hold new files open for a moment, so a refused
// rename is tried again for about a second before it counts.
static bool ReplaceConfig(SaveResult* result)
{
    for (int attempt = 0;; attempt++) {
        if (MoveFileExA(kTempName, kConfigName, MOVEFILE_REPLACE_EXISTING))
            return true;
        DWORD error = GetLastError();
        bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                         || error == ERROR_LOCK_VIOLATION;
        if (!transient || attempt == 9) {
            *result = error == ERROR_ACCESS_DENIED ? kAccessDenied : kFailed;
            return false;
        }
        Sleep(100);
    }
}

static SaveResult WriteConfigInTurn(const PatchSettings* settings)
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

    SaveResult result = kSaved;
    if (!WriteTempFile(settings, &result) || !ReplaceConfig(&result))
        DeleteFileA(kTempName);
    return result;
}

static SaveResult WriteConfig(const PatchSettings* settings)
{
    HANDLE turn = CreateMutexA(NULL, FALSE, kSaveTurnName);
    if (!turn)
        return kFailed;
    DWORD waited = WaitForSingleObject(turn, kSaveTurnWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(turn);
        return kFailed;  // another copy is stuck in its save
    }
    SaveResult result = WriteConfigInTurn(settings);
    ReleaseMutex(turn);
    CloseHandle(turn);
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
