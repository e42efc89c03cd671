// The process-wide handles and the status list.
#include "core/status.h"
#include "core/controls.h"
#include "res/resource.h"

HINSTANCE g_instance;
HWND g_dialog;
HWND g_tooltip;

void PostStatus(const char* text)
{
    HWND list = DialogControl(g_dialog, IDC_STATUS);
    LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)text);
    SendMessageA(list, LB_SETTOPINDEX, (WPARAM)index, 0);
}
