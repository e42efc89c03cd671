// Version fingerprints of the game's files, free of any window or platform call so
// that tests and a host build can use them directly.
#pragma once
#include <stdio.h>

// Whether the game's executable, opened "rb" by the caller, is the version 1.21
// file: the 32-bit value at 224 and the text "WSOCK32.dll" with its zero byte at
// 315030. A file too short to hold either fingerprint is not.
bool IsSupportedExe(FILE* file);

// Whether "ref_gl.dll", opened "rb" by the caller, holds the 32-bit value of
// version 1.21 at 480. A file too short to hold it does not.
bool IsMatchingRefGl(FILE* file);
