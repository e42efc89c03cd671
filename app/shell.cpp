// Opening files and web pages through the shell.
#include "app/shell.h"
#include "core/library_path.h"

typedef HINSTANCE(WINAPI* ShellExecuteWFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

static HMODULE g_shellLibrary;
static ShellExecuteWFn g_shellExecute;

// SHELL32 from the system directory: the program's own folder is the game folder,
// where any file may have been put, and a bare name would be looked for there first
// wherever the loader does not know the library already.
static HMODULE LoadShellLibrary()
{
    char system[MAX_PATH];
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !BuildLibraryPath(path, MAX_PATH, system, "shell32.dll"))
        return NULL;  // never a cut path
    return LoadLibraryA(path);
}

// SHELL32 and the libraries it brings are loaded at the first shell call rather
// than at start-up, which most runs never need them for; they stay loaded.
void ShellOpen(HWND owner, const WCHAR* target)
{
    if (!g_shellExecute) {
        g_shellLibrary = LoadShellLibrary();
        FARPROC found = g_shellLibrary ? GetProcAddress(g_shellLibrary, "ShellExecuteW") : NULL;
        if (!found)
            return;  // as a failed call: nothing is opened
        g_shellExecute = (ShellExecuteWFn)(void (*)())found;
    }
    g_shellExecute(owner, L"open", target, NULL, NULL, SW_SHOWNORMAL);
}

ShellOpenFn g_shellOpen = ShellOpen;
