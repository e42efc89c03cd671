// A library file read as the loader would load it, without loading it: whether it
// loads and whether it exports a function, from the file's own bytes, with nothing of
// it run, mapped as an image or left open.
#pragma once
#include <windows.h>

// A library file open for reading, as the loader opens it, and its bytes as a view.
struct LibraryFile {
    HANDLE file;
    HANDLE mapping;
    const unsigned char* bytes;
    size_t size;
};

// Opens the file at path with the loader's sharing (a game that runs with it loaded
// does not stop this) and maps its bytes. False, with nothing left open, where there
// is no file to read: none, an empty one, a device or one too large to map.
bool OpenLibraryFile(const WCHAR* path, LibraryFile* library);
void CloseLibraryFile(LibraryFile* library);

enum LibraryVerdict { kDoesNotLoad, kLoadsWithoutExport, kExportsFunction };

// What LoadLibraryEx with DONT_RESOLVE_DLL_REFERENCES, then GetProcAddress(function),
// would say for the library's bytes in this process, where the system maps the file
// itself. A forwarder counts where its chain ends in a function, followed through the
// exports of loaded modules and of the files the loader's search would open. The view
// of the bytes may move: where it lies at the image's base, it is mapped again
// elsewhere once the base has been tried.
LibraryVerdict CheckLibrary(LibraryFile* library, const char* function);

// Whether the system maps a library of its own for any file of this name, whatever its
// bytes (Wine does for the libraries it has itself, unless told to take the file first):
// asked of a small image of that name made for the question in a folder of its own.
bool SystemMapsItsOwn(const WCHAR* name);
