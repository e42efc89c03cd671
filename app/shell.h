// Opening files and web pages through the shell.
#pragma once
#include <windows.h>

typedef void (*ShellOpenFn)(HWND owner, const WCHAR* target);

// Opens target with the shell's "open" verb; the result is ignored, as a missing
// read-me or a failed link is not worth a message. Tests replace g_shellOpen to
// see what would have been opened.
void ShellOpen(HWND owner, const WCHAR* target);
extern ShellOpenFn g_shellOpen;
