// Small questions the tests ask of files and windows, answered in one place.
#pragma once
#include <string>
#include <windows.h>

// Whether a file or directory of that name exists.
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// A file's bytes, or "(cannot be read)".
std::string Contents(const std::string& path);
// A window's class name ("" for no window).
std::string ClassOf(HWND window);
