// The process-wide handles and the status list.
#include "app/app.h"
#include "app/resource.h"

HINSTANCE g_instance;
HWND g_dialog;
HWND g_tooltip;

void PostStatus(const char* text)
{
    LRESULT index = SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_ADDSTRING, 0, (LPARAM)text);
    SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_SETTOPINDEX, (WPARAM)index, 0);
}
