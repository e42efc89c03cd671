// The resolution combo box: the configured resolution and the display's modes.
#pragma once
#include <windows.h>

// Reads display mode number index into mode; FALSE past the last mode. The program
// asks the primary display; tests hand in their own modes, since a test display
// offers a single one.
typedef BOOL (*EnumModesFn)(DWORD index, DEVMODEA* mode);
extern EnumModesFn g_enumDisplayModes;

// Lists the configured resolution (1024 x 768 when either value is 0) and every
// display mode at least 480 pixels tall, ascending by key, without duplicates,
// with the configured one selected.
void FillResolutionList();
