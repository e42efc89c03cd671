// The benchmark's baseline: the program's dialog template with no logic at all,
// built and linked like the program, so that it costs only what opening a dialog costs.
#include "res/resource.h"
#include <windows.h>

static INT_PTR CALLBACK EmptyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
        EndDialog(dialog, IDCANCEL);
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, EmptyDlgProc, 0);
    return 0;
}
