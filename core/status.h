// Process-wide handles of the program and the status list that every subsystem reports to.
#pragma once
#include <windows.h>

extern HINSTANCE g_instance;  // set by WinMain before the dialog is created
extern HWND g_dialog;         // set as the first step of WM_INITDIALOG

// Appends a line to the status list and scrolls it into view.
void PostStatus(const char* text);

// Tells a developer why something failed or was refused, as "where: what (code)", where
// code is the error or a number that says more (seen with a debugger, or with
// WINEDEBUG=+debugstr under Wine); the player sees only the status lines. The last
// error stays as it was, for the caller to ask.
void TraceFailure(const char* where, const char* what, unsigned long code);
