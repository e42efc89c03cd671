// A library file judged as the loader would load it, without loading it.
#include "install/library_file.h"
#include "core/library_path.h"
#include "core/status.h"
#include "install/pe_format.h"
#include "install/pe_image.h"
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

HANDLE OpenLibrary(const WCHAR* path, DWORD access)
{
    HANDLE file = CreateFileW(path, GENERIC_READ | access, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              0, NULL);
    DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        TraceFailure("OpenLibrary", "CreateFileW", error);
    return file;
}

// How many of the count bytes from at are committed with a protection that allows
// access, as VirtualQuery tells.
static size_t AccessibleBytes(const unsigned char* at, size_t count, int access)
{
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ
                           | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    size_t done = 0;
    MEMORY_BASIC_INFORMATION region;
    while (done < count && VirtualQuery(at + done, &region, sizeof region) && region.State == MEM_COMMIT
           && !(region.Protect & PAGE_GUARD) && (region.Protect & (access & kCanWrite ? writable : readable)))
        done = (const unsigned char*)region.BaseAddress + region.RegionSize - at;
    return done < count ? done : count;
}

// What the loader does to its view before it relocates it, done to this view.
static void OpenForRelocation(const unsigned char* at, size_t count)
{
    DWORD old;
    VirtualProtect((void*)at, count, PAGE_READWRITE, &old);
}

// The view of an image that the system mapped at base: as far as its allocation goes.
static ImageView ViewAt(const void* base)
{
    ImageView view = { (const unsigned char*)base, 0, AccessibleBytes, OpenForRelocation };
    MEMORY_BASIC_INFORMATION region;
    while (VirtualQuery(view.base + view.size, &region, sizeof region) && region.AllocationBase == base)
        view.size += (uint32_t)region.RegionSize;
    return view;
}

// The open file mapped as an image, as the loader maps it: the system places the view
// and relocates it where it does so itself, and the view is copy-on-write, so that its
// pages take the protection the loader gives its own. NULL where the system makes no
// image of the file or finds no room for it.
static const void* MapImage(HANDLE file)
{
    HANDLE section = CreateFileMappingW(file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL);
    const void* view = section ? MapViewOfFile(section, FILE_MAP_COPY, 0, 0, 0) : NULL;
    if (!view)
        TraceFailure("CheckLibrary", section ? "MapViewOfFile" : "no image section", GetLastError());
    if (section)
        CloseHandle(section);
    return view;
}

// Whether the view holds the file's own first bytes: the DOS header and stub, the
// signature and the file header, which the system maps as they are (the view of a
// library of its own has others).
static bool IsViewOf(const ImageView& view, HANDLE file)
{
    unsigned char bytes[4096];
    DWORD count = 0;
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) != 0 || !ReadFile(file, bytes, sizeof bytes, &count, NULL))
        return false;
    if (count >= kDosHeaderSize && Read32(bytes + kPeOffsetAt) < count - kOptionalAt)
        count = Read32(bytes + kPeOffsetAt) + kOptionalAt;
    return count <= view.size && view.accessible(view.base, count, kCanRead) == count
           && memcmp(view.base, bytes, count) == 0;
}

// A copy of the open file's bytes under a name of its own in the temporary folder; it
// goes when its handle is closed, by the program or, when the program ends, by the
// system.
static HANDLE CopyToTemporaryFolder(HANDLE file)
{
    WCHAR folder[MAX_PATH], path[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, folder);
    HANDLE copy = INVALID_HANDLE_VALUE;
    for (unsigned n = 0; length != 0 && length < MAX_PATH && n < 100 && copy == INVALID_HANDLE_VALUE; n++) {
        int written = _snwprintf(path, MAX_PATH, L"%lsZelbrinPatchConfig-%lu-%u.dll", folder, GetCurrentProcessId(), n);
        if (written < 0 || written >= MAX_PATH)
            break;  // a temporary folder too long for the name
        copy = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
        if (copy == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    bool copied = copy != INVALID_HANDLE_VALUE && SetFilePointer(file, 0, NULL, FILE_BEGIN) == 0;
    for (DWORD count = 1; copied && count > 0;) {
        unsigned char block[65536];
        DWORD written = 0;
        copied = ReadFile(file, block, sizeof block, &count, NULL)
                 && WriteFile(copy, block, count, &written, NULL) && written == count;
    }
    if (!copied) {
        TraceFailure("CheckLibrary", "no copy in the temporary folder", GetLastError());
        if (copy != INVALID_HANDLE_VALUE)
            CloseHandle(copy);
        return INVALID_HANDLE_VALUE;
    }
    return copy;
}

// A library the loader takes for a name: a file mapped for the question, or one the
// system has loaded without a file; which one it is, by file or by module, so that a
// chain of forwarders that comes back is told.
struct Library {
    ImageView view;
    bool mapped;     // a view of our own, to unmap
    HMODULE loaded;  // loaded for the question, to free
    DWORD volume, high, low;
};

static void Release(Library* library)
{
    if (library->mapped)
        UnmapViewOfFile(library->view.base);
    if (library->loaded)
        FreeLibrary(library->loaded);
    library->mapped = false;
    library->loaded = NULL;
}

static bool MapLibraryFile(HANDLE file, Library* library)
{
    BY_HANDLE_FILE_INFORMATION information;
    const void* base = GetFileInformationByHandle(file, &information) ? MapImage(file) : NULL;
    if (!base)
        return false;
    library->view = ViewAt(base);
    library->mapped = true;
    library->volume = information.dwVolumeSerialNumber;
    library->high = information.nFileIndexHigh;
    library->low = information.nFileIndexLow;
    return true;
}

static void UseModule(HMODULE module, Library* library)
{
    library->view = ViewAt(module);
    library->loaded = module;
    library->volume = 0;
    library->high = 0;
    library->low = (DWORD)(uintptr_t)module;
}

// The folders of the loader's search for a library named without a path, in its order:
// the game's own (the folder its program is in, where this program is started), the
// system's three.
static bool SearchFolder(int step, WCHAR folder[MAX_PATH])
{
    DWORD length = step == 0   ? GetCurrentDirectoryW(MAX_PATH, folder)
                   : step == 1 ? GetSystemDirectoryW(folder, MAX_PATH)
                   : step == 2 ? GetWindowsDirectoryW(folder, MAX_PATH - 7)
                               : GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= (step == 2 ? MAX_PATH - 7 : MAX_PATH))
        return false;
    if (step == 2)
        wcscat(folder, L"\\system");
    return true;
}

// Maps the library file at path, if there is one; done says whether the search ends
// here (it does at a file that exists, whether or not it opens).
static bool MapFileAt(const WCHAR* path, Library* library, bool* done)
{
    HANDLE file = OpenLibrary(path, 0);
    *done = file != INVALID_HANDLE_VALUE
            || (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND);
    bool mapped = file != INVALID_HANDLE_VALUE && MapLibraryFile(file, library);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return mapped;
}

// The library that the game's loader takes for a forwarder's library name (LdrLoadDll
// with the default search): the file of that name in the game's folder or the
// system's folders, mapped; else the system's own library of that name, which has no
// file there (Wine's 16-bit libraries, Windows' API sets), loaded without running it.
// A file of the game's folder is only ever mapped, never loaded: a damaged one could
// fault the loader. (The modules this program has loaded are no guide: the game's are
// others.)
static bool OpenTarget(const WCHAR* name, Library* library)
{
    library->mapped = false;
    library->loaded = NULL;
    bool done = false;
    if (name[0] == L'\\' || name[0] == L'/' || wcschr(name, L':'))
        return MapFileAt(name, library, &done);
    for (int step = 0; step < 4 && !done; step++) {
        WCHAR folder[MAX_PATH], path[MAX_PATH];
        if (SearchFolder(step, folder) && BuildLibraryPath(path, MAX_PATH, folder, name)
            && MapFileAt(path, library, &done))
            return true;
    }
    HMODULE own = done ? NULL : LoadLibraryExW(name, NULL, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (own)
        UseModule(own, library);
    return own != NULL;
}

// The library a forwarder names ("library.function", as find_forwarded_export reads
// it: the text before the last dot, trailing spaces dropped, ".dll" added where it has
// no extension), and the export asked of it, its function name a pointer into the text.
static bool ForwardedTo(const char* forward, Library* library, const char** function, uint32_t* ordinal)
{
    const char* dot = strrchr(forward, '.');
    size_t length = dot ? (size_t)(dot - forward) : 0;
    while (length > 0 && forward[length - 1] == ' ')
        length--;
    WCHAR name[MAX_PATH];
    if (!dot || length + sizeof ".dll" > MAX_PATH)
        return false;
    for (size_t i = 0; i < length; i++)
        name[i] = (unsigned char)forward[i];
    name[length] = L'\0';
    if (!wcschr(name, L'.'))
        wcscat(name, L".dll");
    *function = dot[1] == '#' ? NULL : dot + 1;
    *ordinal = dot[1] == '#' ? (uint32_t)atoi(dot + 2) : 0;
    if (!OpenTarget(name, library)) {
        TraceFailure("CheckLibrary", "a forwarder to no library", GetLastError());
        return false;
    }
    return true;
}

static bool IsSameLink(const Library& a, uint32_t aIndex, const Library& b, uint32_t bIndex)
{
    return a.volume == b.volume && a.high == b.high && a.low == b.low && aIndex == bIndex;
}

// Whether a forwarder's chain ends in a function, as find_forwarded_export follows it
// from library to library, however long. A chain that comes back to a link it passed
// (Brent's cycle search, against one remembered link) ends nowhere: the loader would
// follow it until its stack runs out.
static bool ChainEndsInFunction(const Library& first, Export found)
{
    Library current = first, next, mark = first;
    uint32_t markIndex = found.index, steps = 0, power = 1;
    bool ended = false, function = false;
    while (!ended) {
        const char* name;
        uint32_t ordinal;
        ended = found.kind != kForwardedExport || !ForwardedTo(found.forward, &next, &name, &ordinal);
        function = found.kind == kExportedFunction;
        if (ended)
            break;
        found = FindExport(next.view, name, ordinal);
        if (current.view.base != first.view.base)
            Release(&current);
        current = next;
        ended = IsSameLink(mark, markIndex, current, found.index);
        if (++steps == power) {
            mark = current;
            markIndex = found.index;
            power *= 2;
            steps = 0;
        }
    }
    if (current.view.base != first.view.base)
        Release(&current);
    return function;
}

static LibraryVerdict Judge(const Library& library, const char* function)
{
    if (!LoaderAccepts(library.view))
        return kDoesNotLoad;
    Export found = FindExport(library.view, function, 0);
    return ChainEndsInFunction(library, found) ? kExportsFunction : kLoadsWithoutExport;
}

LibraryVerdict CheckLibrary(HANDLE file, const char* function)
{
    Library library = {};
    if (!MapLibraryFile(file, &library))
        return kDoesNotLoad;
    if (!IsViewOf(library.view, file)) {
        Release(&library);
        HANDLE copy = CopyToTemporaryFolder(file);
        if (copy == INVALID_HANDLE_VALUE)
            return kNotChecked;
        bool mapped = MapLibraryFile(copy, &library);
        CloseHandle(copy);
        if (!mapped)
            return kDoesNotLoad;
    }
    LibraryVerdict verdict = Judge(library, function);
    Release(&library);
    return verdict;
}
