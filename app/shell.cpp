// Opening files and web pages through the shell.
#include "app/shell.h"

typedef HINSTANCE(WINAPI* ShellExecuteWFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

static HMODULE g_shellLibrary;
static ShellExecuteWFn g_shellExecute;

// SHELL32 and the libraries it brings are loaded at the first shell call rather
// than at start-up, which most runs never need them for; they stay loaded. The
// name is looked up as the import table would have it looked up.
void ShellOpen(HWND owner, const WCHAR* target)
{
    if (!g_shellExecute) {
        g_shellLibrary = LoadLibraryA("shell32.dll");
        FARPROC found = g_shellLibrary ? GetProcAddress(g_shellLibrary, "ShellExecuteW") : NULL;
        if (!found)
            return;  // as a failed call: nothing is opened
        g_shellExecute = (ShellExecuteWFn)(void (*)())found;
    }
    g_shellExecute(owner, L"open", target, NULL, NULL, SW_SHOWNORMAL);
}

ShellOpenFn g_shellOpen = ShellOpen;
