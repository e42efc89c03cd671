// Version fingerprints of the game's files and the library path builder, free of
// any window or platform call so that tests and a host build can use them directly.
#pragma once
#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

// Whether the game's executable, opened "rb" by the caller, is the version 1.21
// file: the 32-bit value at 224 and the text "WSOCK32.dll" with its zero byte at
// 315030. A file too short to hold either fingerprint is not.
bool IsSupportedExe(FILE* file);

// Whether "ref_gl.dll", opened "rb" by the caller, holds the 32-bit value of
// version 1.21 at 480. A file too short to hold it does not.
bool IsMatchingRefGl(FILE* file);

// Writes directory, a backslash and name, with the zero byte, into out. Refuses
// rather than cuts: if the path does not fit in size bytes, or directory is empty,
// returns false and leaves out empty (when size allows a zero byte at all).
bool BuildLibraryPath(char* out, size_t size, const char* directory, const char* name);
// The same for wide characters; size counts characters.
bool BuildLibraryPath(wchar_t* out, size_t size, const wchar_t* directory, const wchar_t* name);
