// The process-wide handles and the status list.
#include "core/status.h"
#include "res/resource.h"

HINSTANCE g_instance;
HWND g_dialog;

void PostStatus(const char* text)
{
    LRESULT index = SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_ADDSTRING, 0, (LPARAM)text);
    SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_SETTOPINDEX, (WPARAM)index, 0);
}
