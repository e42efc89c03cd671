// Reading and writing patch.cfg in the current directory.
#include "settings/settings.h"
#include "core/status.h"
#include <errno.h>
#include <io.h>
#include <stdio.h>

static const char kConfigName[] = "patch.cfg";
// The new file is written completely under this name first, then renamed over
// patch.cfg, so a failed save never leaves a half-written file behind. A leftover
// from a crash is simply overwritten by the next save.
static const char kTempName[] = "patch.cfg.new";

enum SaveResult { kSaved, kAccessDenied, kFailed };

void LoadSettings()
{
    FILE* file = fopen(kConfigName, "r");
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

static SaveResult WriteConfig(const PatchSettings* settings)
{
    // Windows refuses to replace a read-only file (Wine would not), and a
    // directory of that name cannot be written either: refuse both up front.
    DWORD attributes = GetFileAttributesA(kConfigName);
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return kAccessDenied;

    SaveResult result = kSaved;
    if (!WriteTempFile(settings, &result) || !ReplaceConfig(&result))
        DeleteFileA(kTempName);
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
