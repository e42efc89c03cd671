// Descriptions of the options, shown when the mouse rests on a control.
#include "app/tooltips.h"
#include "app/app.h"

void CreateTooltips(HWND)
{
}

void AddTooltip(int, const char*)
{
}
