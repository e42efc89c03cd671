// The kept control handles of the dialog asked last.
#include "core/controls.h"

static const int kMaxControls = 32;  // the main dialog has 25

static HWND g_controlsOf;  // the dialog the table holds
static int g_controlCount;
static int g_controlNumbers[kMaxControls];
static HWND g_controlHandles[kMaxControls];

HWND DialogControl(HWND dialog, int control)
{
    if (dialog != g_controlsOf) {  // another dialog, or a new one: start afresh
        g_controlsOf = dialog;
        g_controlCount = 0;
    }
    for (int i = 0; i < g_controlCount; i++)
        if (g_controlNumbers[i] == control)
            return g_controlHandles[i];
    HWND handle = GetDlgItem(dialog, control);
    if (handle && g_controlCount < kMaxControls) {  // a missing control is asked again next time
        g_controlNumbers[g_controlCount] = control;
        g_controlHandles[g_controlCount] = handle;
        g_controlCount++;
    }
    return handle;
}
