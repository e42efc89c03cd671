// Which library the game gets under Wine, read from Wine's own configuration in the
// order its loader reads it (dlls/ntdll/unix/loadorder.c).
#include "install/load_order.h"
#include "core/library_path.h"
#include <wchar.h>

enum LoadOrder { kNoOrder, kDisabled, kNative, kBuiltin, kNativeBuiltin, kBuiltinNative };

static const WCHAR kSeparators[] = L", \t";

bool RunsUnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;
}

// parse_load_order: the first letter of each word, the first two that differ.
static LoadOrder ParseLoadOrder(const WCHAR* order)
{
    LoadOrder parsed = kDisabled;
    while (*order) {
        order += wcsspn(order, kSeparators);
        WCHAR c = *order;
        if ((c == L'n' || c == L'N') && parsed == kDisabled)
            parsed = kNative;
        else if ((c == L'n' || c == L'N') && parsed == kBuiltin)
            return kBuiltinNative;
        else if ((c == L'b' || c == L'B') && parsed == kDisabled)
            parsed = kBuiltin;
        else if ((c == L'b' || c == L'B') && parsed == kNative)
            return kNativeBuiltin;
        order += wcscspn(order, kSeparators);
    }
    return parsed;
}

// Whether a name of WINEDLLOVERRIDES, n characters, is module: without case, and
// without its ".dll" (remove_dll_ext).
static bool NamesModule(const WCHAR* name, size_t n, const WCHAR* module)
{
    const WCHAR* dot = NULL;
    for (size_t i = 0; i < n; i++)
        if (name[i] == L'.')
            dot = name + i;
    if (dot && name + n - dot == 4 && _wcsnicmp(dot, L".dll", 4) == 0)
        n = (size_t)(dot - name);
    return wcslen(module) == n && _wcsnicmp(name, module, n) == 0;
}

// The order WINEDLLOVERRIDES gives module: entries "names=order" between semicolons,
// the names between separators; a later entry for a name replaces an earlier one.
static LoadOrder EnvironmentOrder(const WCHAR* module)
{
    WCHAR overrides[32768];  // the longest value a variable can have
    DWORD length = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 32768);
    LoadOrder found = kNoOrder;
    for (WCHAR* entry = overrides; length != 0 && length < 32768 && *entry;) {
        WCHAR* next = entry + wcscspn(entry, L";");
        WCHAR* equals = wcschr(entry, L'=');
        bool last = *next == L'\0';
        *next = L'\0';
        if (equals && equals < next) {
            *equals = L'\0';
            for (WCHAR* name = entry; *name;) {
                name += wcsspn(name, kSeparators);
                size_t n = wcscspn(name, kSeparators);
                if (n > 0 && NamesModule(name, n, module))
                    found = ParseLoadOrder(equals + 1);
                name += n;
            }
        }
        entry = last ? next : next + 1;
    }
    return found;
}

// The order a DllOverrides key gives module (get_registry_value).
static LoadOrder RegistryOrder(const WCHAR* key, const WCHAR* module)
{
    HKEY overrides;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &overrides) != ERROR_SUCCESS)
        return kNoOrder;
    WCHAR value[35] = {};  // Wine reads a value of at most 68 bytes
    DWORD size = 68;
    LONG status = RegQueryValueExW(overrides, module, NULL, NULL, (BYTE*)value, &size);
    RegCloseKey(overrides);
    return status == ERROR_SUCCESS ? ParseLoadOrder(value) : kNoOrder;
}

// get_load_order_value: the environment, then the game's own key, then everyone's.
static LoadOrder OrderOf(const WCHAR* module)
{
    LoadOrder order = EnvironmentOrder(module);
    if (order == kNoOrder)
        order = RegistryOrder(L"Software\\Wine\\AppDefaults\\zelbrin.exe\\DllOverrides", module);
    if (order == kNoOrder)
        order = RegistryOrder(L"Software\\Wine\\DllOverrides", module);
    return order;
}

bool GameTakesFolderLibrary(const WCHAR* folder, const WCHAR* module)
{
    // The loader asks for the library's full path first, then "*name", then the name;
    // with none of them set, Wine takes its own.
    WCHAR path[MAX_PATH];
    LoadOrder order = BuildLibraryPath(path, MAX_PATH, folder, module) ? OrderOf(path) : kNoOrder;
    if (order == kNoOrder && wcslen(module) + 2 < MAX_PATH) {
        WCHAR wildcard[MAX_PATH];
        wildcard[0] = L'*';
        wcscpy(wildcard + 1, module);
        order = OrderOf(wildcard);
    }
    if (order == kNoOrder)
        order = OrderOf(module);
    return order == kNative || order == kNativeBuiltin;
}
