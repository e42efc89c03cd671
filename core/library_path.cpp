// Full paths of libraries: a folder and a file name joined, never cut.
#include "core/library_path.h"
#include <string.h>
#include <wchar.h>

// Both forms of BuildLibraryPath: Char is char or wchar_t, length its strlen.
template <typename Char>
static bool BuildPath(Char* out, size_t size, const Char* directory, const Char* name,
                      size_t (*length)(const Char*))
{
    if (size == 0)
        return false;
    out[0] = 0;
    size_t directoryLength = length(directory);
    size_t nameLength = length(name);
    // directory, the backslash, name and the zero, counted without overflow
    if (directoryLength == 0 || directoryLength >= size || nameLength >= size - directoryLength - 1)
        return false;
    memcpy(out, directory, directoryLength * sizeof(Char));
    out[directoryLength] = '\\';
    memcpy(out + directoryLength + 1, name, (nameLength + 1) * sizeof(Char));
    return true;
}

static size_t NarrowLength(const char* text)
{
    return strlen(text);
}

static size_t WideLength(const wchar_t* text)
{
    return wcslen(text);
}

bool BuildLibraryPath(char* out, size_t size, const char* directory, const char* name)
{
    return BuildPath(out, size, directory, name, NarrowLength);
}

bool BuildLibraryPath(wchar_t* out, size_t size, const wchar_t* directory, const wchar_t* name)
{
    return BuildPath(out, size, directory, name, WideLength);
}
