// Full paths of libraries: a folder and a file name joined, never cut. Free of any
// window or platform call so that tests and a host build can use it directly.
#pragma once
#include <stddef.h>
#include <wchar.h>

// Writes directory, a backslash and name, with the zero byte, into out. Refuses
// rather than cuts: if the path does not fit in size bytes, or directory is empty,
// returns false and leaves out empty (when size allows a zero byte at all).
bool BuildLibraryPath(char* out, size_t size, const char* directory, const char* name);
// The same for wide characters; size counts characters.
bool BuildLibraryPath(wchar_t* out, size_t size, const wchar_t* directory, const wchar_t* name);
