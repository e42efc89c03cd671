// The main dialog: start-up sequence, Apply, closing, the read-me and the web link.
#include "app/main_dialog.h"
#include "core/status.h"
#include "res/resource.h"
#include "app/shell.h"
#include "app/tooltips.h"
#include "display/resolution_list.h"
#include "install/install_check.h"
#include "settings/settings.h"
#include <commctrl.h>

// Small icon for the caption, then the big one at the icon's own size.
void SetWindowIcons(HWND dialog)
{
    HANDLE icon = LoadImageA(g_instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON,
                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                             LR_DEFAULTCOLOR);
    if (icon)
        SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    icon = LoadImageA(g_instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
    if (icon)
        SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)icon);
}

// A window does not destroy the icons it was given: each is taken off (WM_SETICON
// answers with the one it replaces) and destroyed.
void FreeWindowIcons(HWND dialog)
{
    static const WPARAM kKinds[] = {ICON_SMALL, ICON_BIG};
    for (WPARAM kind : kKinds) {
        HICON icon = (HICON)SendMessageA(dialog, WM_SETICON, kind, 0);
        if (icon)
            DestroyIcon(icon);
    }
}

static BOOL OnInitDialog(HWND dialog)
{
    g_dialog = dialog;  // first: every later step reports or addresses controls through it
    CheckInstallation();
    LoadSettings();
    ShowSettings(dialog);
    FillResolutionList();  // after ShowSettings: "Set resolution:" reflects the loaded values
    CreateTooltips();
    SetWindowIcons(dialog);
    return TRUE;  // focus goes to the first tab stop
}

static void OnApply(HWND dialog)
{
    CollectSettings(dialog);
    SaveSettings();
}

static void OnCommand(HWND dialog, WORD command)
{
    switch (command) {
    case IDCANCEL:
        // A modal dialog must end through EndDialog; DestroyWindow can leave the
        // dialog manager's loop waiting for a message that never comes.
        EndDialog(dialog, IDCANCEL);
        break;
    case IDC_APPLY:
        OnApply(dialog);
        break;
    default:  // IDOK (Enter) included: the settings are applied only by Apply
        break;
    }
}

// Only a click that really comes from the link control is opened.
static void OnNotify(HWND dialog, const NMHDR* header)
{
    if (header->code != (UINT)NM_CLICK || header->idFrom != IDC_LINK
        || header->hwndFrom != GetDlgItem(dialog, IDC_LINK))
        return;
    const NMLINK* link = (const NMLINK*)header;
    g_shellOpen(dialog, link->item.szUrl);
}

INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        OnCommand(dialog, LOWORD(wParam));
        return FALSE;
    case WM_SYSCOMMAND:
        if (wParam != SC_CONTEXTHELP)
            return FALSE;
        g_shellOpen(dialog, L"patch.txt");
        return TRUE;  // keeps the dialog manager out of its own context-help mode
    case WM_NOTIFY:
        OnNotify(dialog, (const NMHDR*)lParam);
        return FALSE;
    case WM_DESTROY:
        FreeWindowIcons(dialog);
        return FALSE;
    }
    return FALSE;
}
