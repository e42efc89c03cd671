// The process-wide handles, the status list and the failure traces.
#include "core/status.h"
#include "res/resource.h"
#include <stdio.h>

// Sends status lines to a list box in g_dialog, which must be set first, and failure traces to the
// debugger output, which needs no window.
HINSTANCE g_instance;
HWND g_dialog;

void PostStatus(const char* text)
{
    LRESULT index = SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_ADDSTRING, 0, (LPARAM)text);
    SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_SETTOPINDEX, (WPARAM)index, 0);
}

void TraceFailure(const char* where, const char* what, unsigned long code)
{
    DWORD error = GetLastError();  // the caller may still ask for it
    char text[160];
    _snprintf(text, sizeof text, "%s: %s (%lu)\n", where, what, code);
    text[sizeof text - 1] = '\0';
    OutputDebugStringA(text);
    SetLastError(error);
}
