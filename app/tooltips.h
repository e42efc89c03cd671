// Descriptions of the options, shown when the mouse rests on a control.
#pragma once
#include <windows.h>

extern HWND g_tooltip;  // set when the tooltip window is created

// Creates the tooltip window for the main dialog and registers every option;
// without a tooltip window the dialog simply has no descriptions.
void CreateTooltips();
void AddTooltip(int control, const char* text);
