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
static void AppendEntry(HWND list, int width, int height)
{
    char label[kResolutionLabelSize];
    FormatResolutionLabel(label, width, height);
    LRESULT index = SendMessageA(list, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)label);
    if (index < 0)
        return;  // CB_ERR or CB_ERRSPACE: no entry was made
    SendMessageA(list, CB_SETITEMDATA, (WPARAM)index, (LPARAM)ResolutionKey(width, height));
    if (width == g_settings.width && height == g_settings.height)
        SendMessageA(list, CB_SETCURSEL, (WPARAM)index, 0);
}

// The modes are gathered on the process heap, in a block doubled when full. A real
// display reports a few hundred modes (sizes at several depths and rates); the
// first block holds them.
enum { kFirstCapacity = 512, kLargestCapacity = 1 << 26 };

static bool GrowModeList(ModeList* modes)
{
    if (modes->capacity >= kLargestCapacity)
        return false;  // the block for twice as many, 2 GiB, is more than a 32-bit process has
    int capacity = 2 * modes->capacity;
    void* block = HeapReAlloc(GetProcessHeap(), 0, modes->entries, (SIZE_T)capacity * sizeof(ModeEntry));
    if (!block)
        return false;
    modes->entries = (ModeEntry*)block;
    modes->capacity = capacity;
    return true;
}

// The entries are sorted in memory and inserted once each, in order, at the end;
// the list ends up as a walk over the combo box for each mode would leave it. When
// memory runs out the list holds the configured resolution and the modes read
// until then (without a first block, in one of its own on the stack, the configured
// resolution alone), and no more are asked for.
void FillResolutionList()
{
    if (g_settings.width == 0 || g_settings.height == 0) {
        g_settings.width = 1024;
        g_settings.height = 768;
    }
    ModeEntry alone;
    ModeEntry* block = (ModeEntry*)HeapAlloc(GetProcessHeap(), 0, kFirstCapacity * sizeof(ModeEntry));
    ModeList modes;
    StartModeList(&modes, block ? block : &alone, block ? kFirstCapacity : 1, g_settings.width, g_settings.height);
    DEVMODEA mode;
    for (DWORD index = 0; g_enumDisplayModes(index, &mode); index++) {
        if (modes.count == modes.capacity && (!block || !GrowModeList(&modes))) {
            TraceFailure("FillResolutionList", "no memory beyond mode", index);
            break;
        }
        AddDisplayMode(&modes, mode.dmPelsWidth, mode.dmPelsHeight);
    }
    SortModeList(&modes);

    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);
    // Room for the entries at once; 24 bytes hold a typical label ("1920 x 1080 - 16 : 9").
    SendMessageA(list, CB_INITSTORAGE, (WPARAM)modes.count, (LPARAM)modes.count * 24);
    // Without redrawing, an insertion costs the list no repainting and no scroll bar
    // update (under Wine each asks the server); it redraws once when turned back on.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < modes.count; i++)
        AppendEntry(list, modes.entries[i].width, modes.entries[i].height);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    if (block)
        HeapFree(GetProcessHeap(), 0, modes.entries);
}
