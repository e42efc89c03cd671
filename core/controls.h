// The controls of a dialog by their numbers, each looked up once.
#pragma once
#include <windows.h>

// The handle of control number `control` of `dialog`, or NULL when it has none.
// Under Wine each lookup by number asks the server; the handles of the dialog
// asked last are kept, so a control is looked up once however often it is used.
HWND DialogControl(HWND dialog, int control);
