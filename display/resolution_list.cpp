// The resolution combo box: the configured resolution and the display's modes.
#include "display/resolution_list.h"
#include "core/status.h"
#include "res/resource.h"
#include "display/aspect.h"
#include "display/mode_list.h"
#include "settings/settings.h"

static BOOL EnumPrimaryDisplayModes(DWORD index, DEVMODEA* mode)
{
    ZeroMemory(mode, sizeof *mode);
    mode->dmSize = sizeof *mode;
    return EnumDisplaySettingsA(NULL, index, mode);
}

EnumModesFn g_enumDisplayModes = EnumPrimaryDisplayModes;

// The combo box is reached by its handle, looked up once a fill: under Wine each
// lookup of a control by its number asks the server.
static void InsertEntry(HWND list, int position, int width, int height)
{
    char label[kResolutionLabelSize];
    FormatResolutionLabel(label, width, height);
    LRESULT index = SendMessageA(list, CB_INSERTSTRING, (WPARAM)position, (LPARAM)label);
    if (index < 0)
        return;  // CB_ERR or CB_ERRSPACE: no entry was made
    SendMessageA(list, CB_SETITEMDATA, (WPARAM)index, (LPARAM)ResolutionKey(width, height));
    if (width == g_settings.width && height == g_settings.height)
        SendMessageA(list, CB_SETCURSEL, (WPARAM)index, 0);
}

void AddResolution(int position, int width, int height)
{
    InsertEntry(GetDlgItem(g_dialog, IDC_RESLIST), position, width, height);
}

// Walks the entries from the first to the first greater key and inserts there;
// a mode whose key is already listed adds nothing. The walk ends at the entry
// count rather than at CB_ERR, because an entry whose key has all bits set reads
// back as CB_ERR too. Only a display with more sizes than the mode list holds
// comes here.
static void InsertMode(HWND list, int width, int height)
{
    int key = (int)ResolutionKey(width, height);
    LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    int position = 0;
    for (; position < count; position++) {
        int listed = (int)SendMessageA(list, CB_GETITEMDATA, (WPARAM)position, 0);
        if (listed == key)
            return;
        if (listed > key)
            break;
    }
    InsertEntry(list, position, width, height);
}

// The entries are sorted in memory and inserted once each, in order, at the end;
// the list ends up as a walk over the combo box for each mode would leave it.
void FillResolutionList()
{
    if (g_settings.width == 0 || g_settings.height == 0) {
        g_settings.width = 1024;
        g_settings.height = 768;
    }
    ModeList modes;  // 12 KB of stack
    StartModeList(&modes, g_settings.width, g_settings.height);
    DEVMODEA mode;
    DWORD index = 0;
    BOOL more = g_enumDisplayModes(index, &mode);
    while (more && AddDisplayMode(&modes, mode.dmPelsWidth, mode.dmPelsHeight))
        more = g_enumDisplayModes(++index, &mode);

    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);
    // Room for the entries at once; 24 bytes hold a typical label ("1920 x 1080 - 16 : 9").
    SendMessageA(list, CB_INITSTORAGE, (WPARAM)modes.count, (LPARAM)modes.count * 24);
    // Without redrawing, an insertion costs the list no repainting and no scroll bar
    // update (under Wine each asks the server); it redraws once when turned back on.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < modes.count; i++)
        InsertEntry(list, -1, modes.entries[i].width, modes.entries[i].height);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);

    // A full list: the remaining modes, the one that did not fit first, go by the walk.
    for (; more; more = g_enumDisplayModes(++index, &mode)) {
        if (mode.dmPelsHeight < 480)
            continue;  // only the height is tested
        InsertMode(list, (int)mode.dmPelsWidth, (int)mode.dmPelsHeight);
    }
}
