// The modal main dialog.
#pragma once
#include <windows.h>

INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the caption's small icon and the big one from icon IDI_MAIN of g_instance.
void SetWindowIcons(HWND dialog);
// Takes both icons off the dialog and destroys them; the dialog does so as it goes.
void FreeWindowIcons(HWND dialog);
