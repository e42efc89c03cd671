// The process-wide settings record, its file patch.cfg and its dialog controls.
#pragma once
#include "settings/config_format.h"
#include <windows.h>

// The one record, in force for the whole run: the defaults until patch.cfg is read.
extern PatchSettings g_settings;

// patch.cfg in the current directory; both report through the status list.
void LoadSettings();
bool SaveSettings();  // true only when the new file is in place

// Record to controls once at start-up, controls to record (clamped) on Apply.
void ShowSettings(HWND dialog);
void CollectSettings(HWND dialog);
