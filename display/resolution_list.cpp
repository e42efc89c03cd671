// The resolution combo box: the configured resolution and the display's modes.
#include "display/resolution_list.h"
#include "core/status.h"
#include "res/resource.h"
#include "display/aspect.h"
#include "settings/settings.h"

static BOOL EnumPrimaryDisplayModes(DWORD index, DEVMODEA* mode)
{
    ZeroMemory(mode, sizeof *mode);
    mode->dmSize = sizeof *mode;
    return EnumDisplaySettingsA(NULL, index, mode);
}

EnumModesFn g_enumDisplayModes = EnumPrimaryDisplayModes;

void AddResolution(int position, int width, int height)
{
    char label[kResolutionLabelSize];
    FormatResolutionLabel(label, width, height);
    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);  // looked up once: each lookup asks the server under Wine
    LRESULT index = SendMessageA(list, CB_INSERTSTRING, (WPARAM)position, (LPARAM)label);
    if (index < 0)
        return;  // CB_ERR or CB_ERRSPACE: no entry was made
    SendMessageA(list, CB_SETITEMDATA, (WPARAM)index, (LPARAM)ResolutionKey(width, height));
    if (width == g_settings.width && height == g_settings.height)
        SendMessageA(list, CB_SETCURSEL, (WPARAM)index, 0);
}

// Walks the entries from the first to the first greater key and inserts there;
// a mode whose key is already listed adds nothing. The walk ends at the entry
// count rather than at CB_ERR, because an entry whose key has all bits set reads
// back as CB_ERR too. It talks to the combo box by its handle: under Wine each
// SendDlgItemMessageA looks the control up through the server (about 0.2 ms).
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
    AddResolution(position, width, height);
}

void FillResolutionList()
{
    if (g_settings.width == 0 || g_settings.height == 0) {
        g_settings.width = 1024;
        g_settings.height = 768;
    }
    AddResolution(0, g_settings.width, g_settings.height);

    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);
    DEVMODEA mode;
    for (DWORD index = 0; g_enumDisplayModes(index, &mode); index++) {
        if (mode.dmPelsHeight < 480)
            continue;  // only the height is tested
        InsertMode(list, (int)mode.dmPelsWidth, (int)mode.dmPelsHeight);
    }
}
