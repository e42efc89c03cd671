// What the tests expect the program to say and write: its status lines, the
// bytes of patch.cfg saved with the default settings, and the option descriptions.
#pragma once
#include "res/resource.h"
#include <string>
#include <vector>

static const char kConfigRead[] = "Config read from PATCH.CFG";
static const char kConfigWritten[] = "Config written to PATCH.CFG";
static const char kConfigDenied[] = "Access denied to PATCH.CFG, try re-running as administrator";
static const char kConfigFailed[] = "Failed to write PATCH.CFG";
static const char kExeMissing[] = "Failed to open ZELBRIN.EXE";
static const char kExeOther[] = "Unrecognised ZELBRIN.EXE found (v1.21 is needed)";
static const char kExeSupported[] = "Supported ZELBRIN.EXE found";
static const char kRefGlMissing[] = "Failed to open REF_GL.DLL";
static const char kRefGlOther[] = "Unrecognised REF_GL.DLL found (v1.21 is needed)";
static const char kPatchMissing[] = "Patched WSOCK32.DLL is missing";
static const char kPatchUnknown[] = "Unknown WSOCK32.DLL found";
static const char kPatchNotLoaded[] = "Patched WSOCK32.DLL not loaded, see ZelbrinPatchConfig-readme.txt";
static const char kPatchNotChecked[] = "Could not check WSOCK32.DLL, see ZelbrinPatchConfig-readme.txt";
static const char kOldDeleted[] = "Old WINMM.DLL found and deleted";
static const char kOldNotDeleted[] = "Failed to delete old WINMM.DLL";

// What the installation check says in a directory without the game's files, in
// this order; a missing patch.cfg adds nothing.
static const std::vector<std::string> kEmptyDirectoryLines = { kExeMissing, kRefGlMissing, kPatchMissing };

// Twelve lines: no width and height while the resolution is not forced.
static const char kDefaultFile[] =
    "enable 1\r\nnativefs 1\r\nconsolenoback 0\r\nconsoleoverlay 4\r\nconsolewidth 126\r\n"
    "chatlines 8\r\nmenudarken 1\r\nshowgun 0\r\nmaxfps 90\r\nautofov 1\r\ndlmain 1\r\ndlrate 0\r\n";

struct ExpectedTip {
    int control;
    const char* text;
};

// The option descriptions, in the order the tooltips are registered, word for word.
static const ExpectedTip kExpectedTips[] = {
    {IDC_ENABLE, "Enable these settings and the other features of the patch - note the patch's in-game "
                 "menu options will reset to defaults if it is disabled"},
    {IDC_SETRES, "Set the resolution every time Zelbrin is started, otherwise use the in-game setting"},
    {IDC_RESLIST, "The resolution and aspect ratio"},
    {IDC_NATIVEFS, "Use the native/desktop resolution when in fullscreen mode (the resolution above is "
                   "still used in windowed mode)"},
    {IDC_MAXFPS, "The maximum frames per second, which also determines how frequently your input is sent "
                 "to a server"},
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
