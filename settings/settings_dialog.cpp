// Transfers between the settings record and the main dialog's controls.
#include "settings/settings.h"
#include "res/resource.h"
#include <limits.h>

static void CheckIf(HWND dialog, int control, bool checked)
{
    if (checked)  // boxes start unchecked from the template and are never cleared here
        CheckDlgButton(dialog, control, BST_CHECKED);
}

// The edits show the value as unsigned decimal text.
static void ShowNumber(HWND dialog, int control, int value)
{
    SetDlgItemInt(dialog, control, (UINT)value, FALSE);
}

static int ReadCheck(HWND dialog, int control)
{
    return IsDlgButtonChecked(dialog, control) == BST_CHECKED ? 1 : 0;
}

// The edits hold unsigned text; the value is used as a signed 32-bit number.
static int ReadNumber(HWND dialog, int control)
{
    return (int)GetDlgItemInt(dialog, control, NULL, FALSE);
}

// Reads a number, limits it to [low, high] and shows the limited value if it changed.
static int ReadClamped(HWND dialog, int control, int low, int high)
{
    int value = ReadNumber(dialog, control);
    int clamped = value < low ? low : value > high ? high : value;
    if (clamped != value)
        ShowNumber(dialog, control, clamped);
    return clamped;
}

static void CollectResolution(HWND dialog, PatchSettings* settings)
{
    settings->width = 0;
    settings->height = 0;
    if (!ReadCheck(dialog, IDC_SETRES))
        return;
    LRESULT selection = SendDlgItemMessageA(dialog, IDC_RESLIST, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR)
        return;  // nothing chosen: keep the resolution unforced
    DWORD key = (DWORD)SendDlgItemMessageA(dialog, IDC_RESLIST, CB_GETITEMDATA, selection, 0);
    settings->width = (int)(key >> 16);
    settings->height = (int)(key & 0xFFFF);
}

void ShowSettings(HWND dialog)
{
    const PatchSettings& s = g_settings;
    CheckIf(dialog, IDC_ENABLE, s.enable == 1);
    CheckIf(dialog, IDC_SETRES, s.width != 0 && s.height != 0);
    CheckIf(dialog, IDC_NATIVEFS, s.nativefs != 0);
    CheckIf(dialog, IDC_AUTOFOV, s.autofov != 0);
    CheckIf(dialog, IDC_CONSOLENOBACK, s.consolenoback != 0);
    CheckIf(dialog, IDC_MENUDARKEN, s.menudarken != 0);
    CheckIf(dialog, IDC_SHOWGUN, s.showgun != 0);
    CheckIf(dialog, IDC_DLMAIN, s.dlmain != 0);
    ShowNumber(dialog, IDC_MAXFPS, s.maxfps);
    ShowNumber(dialog, IDC_CONSOLEOVERLAY, s.consoleoverlay);
    ShowNumber(dialog, IDC_CONSOLEWIDTH, s.consolewidth);
    ShowNumber(dialog, IDC_CHATLINES, s.chatlines);
    ShowNumber(dialog, IDC_DLRATE, s.dlrate);
}

void CollectSettings(HWND dialog)
{
    PatchSettings& s = g_settings;
    CollectResolution(dialog, &s);
    s.nativefs = ReadCheck(dialog, IDC_NATIVEFS);
    s.consolenoback = ReadCheck(dialog, IDC_CONSOLENOBACK);
    s.consoleoverlay = ReadClamped(dialog, IDC_CONSOLEOVERLAY, 4, 32);
    s.consolewidth = ReadClamped(dialog, IDC_CONSOLEWIDTH, 78, INT_MAX);
    s.chatlines = ReadClamped(dialog, IDC_CHATLINES, 4, 32);
    s.menudarken = ReadCheck(dialog, IDC_MENUDARKEN);
    s.maxfps = ReadClamped(dialog, IDC_MAXFPS, INT_MIN, 999);
    s.showgun = ReadCheck(dialog, IDC_SHOWGUN);
    s.autofov = ReadCheck(dialog, IDC_AUTOFOV);
    s.dlmain = ReadCheck(dialog, IDC_DLMAIN);
    s.dlrate = ReadNumber(dialog, IDC_DLRATE);
    s.enable = ReadCheck(dialog, IDC_ENABLE);
}
