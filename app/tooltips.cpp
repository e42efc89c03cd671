// Descriptions of the options, shown when the mouse rests on a control.
#include "app/tooltips.h"
#include "core/status.h"
#include "res/resource.h"
#include <commctrl.h>
#include <stddef.h>

// The size of TOOLINFOA in version 6 of the common controls, which earlier
// versions refuse; so the tooltips come only through the manifest's dependency.
static const UINT kToolInfoSize = 48;
static_assert(sizeof(TOOLINFOA) == kToolInfoSize, "TOOLINFOA must be the version 6 layout");
static_assert(offsetof(TOOLINFOA, lpReserved) + sizeof(void*) == kToolInfoSize,
              "TOOLINFOA must end with lpReserved");

HWND g_tooltip;

static const int kMaxTipWidth = 250;     // pixels; longer descriptions wrap
static const int kShowTimeMs = 10000;    // a description stays up to ten seconds

struct Tooltip {
    int control;
    const char* text;
};

// In registration order.
static const Tooltip kTooltips[] = {
    {IDC_ENABLE, "Enable these settings and the other features of the patch - note the patch's "
                 "in-game menu options will reset to defaults if it is disabled"},
    {IDC_SETRES, "Set the resolution every time Zelbrin is started, otherwise use the in-game setting"},
    {IDC_RESLIST, "The resolution and aspect ratio"},
    {IDC_NATIVEFS, "Use the native/desktop resolution when in fullscreen mode (the resolution above "
                   "is still used in windowed mode)"},
    {IDC_MAXFPS, "The maximum frames per second, which also determines how frequently your input is "
                 "sent to a server"},
    {IDC_AUTOFOV, "Automatically adjust the FOV to maintain the same vertical view with any aspect ratio"},
    {IDC_CONSOLENOBACK, "Remove the console background image to make the text easier to read"},
    {IDC_CONSOLEOVERLAY, "The maximum number of lines of console text to overlay at the top of the screen"},
    {IDC_CONSOLEWIDTH, "The maximum number of characters per line of console text"},
    {IDC_CHATLINES, "The maximum number of lines of text to display in the chat area"},
    {IDC_SHOWGUN, "Make your gun visible with any FOV setting, not only up to 90"},
    {IDC_MENUDARKEN, "Darken the backgound when using menus to make them easier to read"},
    {IDC_DLMAIN, "Always download map files to the main directory"},
    {IDC_DLRATE, "The maximum speed (in KB/s) to download files from servers at (0 = no limit)"},
    {IDC_APPLY, "Apply the settings"},
};

void AddTooltip(int control, const char* text)
{
    TOOLINFOA tool = {};
    tool.cbSize = kToolInfoSize;
    // With TTF_SUBCLASS the tooltip watches the control's mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = g_dialog;
    tool.uId = (UINT_PTR)GetDlgItem(g_dialog, control);
    tool.lpszText = (LPSTR)text;  // the tooltip only reads it; it lives as long as the program
    SendMessageA(g_tooltip, TTM_ADDTOOLA, 0, (LPARAM)&tool);
}

void CreateTooltips()
{
    // The class comes from the manifest's dependency; the program never
    // initialises the common controls library itself.
    g_tooltip = CreateWindowExA(0, "tooltips_class32", NULL, TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                                g_dialog, NULL, NULL, NULL);
    if (!g_tooltip)
        return;  // the dialog works without descriptions
    SendMessageA(g_tooltip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
    SendMessageA(g_tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kShowTimeMs, 0));
    for (size_t i = 0; i < sizeof kTooltips / sizeof kTooltips[0]; i++)
        AddTooltip(kTooltips[i].control, kTooltips[i].text);
}
