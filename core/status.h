// Process-wide handles of the program and the status list that every subsystem reports to.
#pragma once
#include <windows.h>

extern HINSTANCE g_instance;  // set by WinMain before the dialog is created
extern HWND g_dialog;         // set as the first step of WM_INITDIALOG

// Appends a line to the status list and scrolls it into view.
void PostStatus(const char* text);
