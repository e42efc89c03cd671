// What the tests expect the program to say and write: its status lines, and the
// bytes of patch.cfg saved with the default settings.
#pragma once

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
static const char kOldDeleted[] = "Old WINMM.DLL found and deleted";
static const char kOldNotDeleted[] = "Failed to delete old WINMM.DLL";

// Twelve lines: no width and height while the resolution is not forced.
static const char kDefaultFile[] =
    "enable 1\r\nnativefs 1\r\nconsolenoback 0\r\nconsoleoverlay 4\r\nconsolewidth 126\r\n"
    "chatlines 8\r\nmenudarken 1\r\nshowgun 0\r\nmaxfps 90\r\nautofov 1\r\ndlmain 1\r\ndlrate 0\r\n";
