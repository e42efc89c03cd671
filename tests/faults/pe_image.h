// Minimal DLL images made in memory, for a game directory's libraries.
#pragma once
#include <string>

enum PeKind { kPe32, kPe32Plus };  // a 32-bit (i386) or a 64-bit (x86-64) library

// The bytes of a DLL without code to run or imports, that exports one function
// of the given name (or nothing when exportName is NULL).
std::string MakeDllImage(PeKind kind, const char* exportName);
