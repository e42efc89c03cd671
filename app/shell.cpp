// Opening files and web pages through the shell.
#include "app/shell.h"
#include <shellapi.h>

void ShellOpen(HWND owner, const WCHAR* target)
{
    ShellExecuteW(owner, L"open", target, NULL, NULL, SW_SHOWNORMAL);
}

ShellOpenFn g_shellOpen = ShellOpen;
