// A library file judged as the loader would load it, without loading it: the system
// maps the file as an image, and the program reads the loader's answer from the view.
#pragma once
#include <windows.h>

enum LibraryVerdict { kDoesNotLoad, kLoadsWithoutExport, kExportsFunction, kNotChecked };

// Opens the library at path for reading with the loader's sharing (a game that runs
// with it loaded does not stop this), with more access where asked (DELETE, to delete
// it through this handle). INVALID_HANDLE_VALUE where it does not open.
HANDLE OpenLibrary(const WCHAR* path, DWORD access);

// What LoadLibraryEx with DONT_RESOLVE_DLL_REFERENCES, then GetProcAddress(function),
// would say of the open file's bytes in this process. A forwarder counts where its
// chain ends in a function. Where the system maps a library of its own for the file's
// name (Wine does for a name it has, unless told to take the file first), the bytes are
// copied under a name of their own into the temporary folder, which the copy leaves
// when it is closed, however the program ends; kNotChecked where the copy cannot be
// made. Nothing stays mapped or open.
LibraryVerdict CheckLibrary(HANDLE file, const char* function);
