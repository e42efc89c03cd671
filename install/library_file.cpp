// A library file read as the loader would load it, without loading it.
#include "install/library_file.h"
#include "core/library_path.h"
#include "core/status.h"
#include "install/pe_format.h"
#include "install/pe_image.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Forwarders followed in a chain before one counts as ending nowhere (the loader
// follows a chain that loops until its stack runs out).
enum { kMaxForwards = 8 };

// The lowest address at which Wine places a view at its base, and the top of the
// address space of a program that is not large-address aware.
static const uintptr_t kLowestBase = 0x110000, kUserLimit = 0x7FFF0000;

bool OpenLibraryFile(const WCHAR* path, LibraryFile* library)
{
    library->mapping = NULL;
    library->bytes = NULL;
    library->size = 0;
    library->file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (library->file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            TraceFailure("OpenLibraryFile", "CreateFileW", error);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(library->file) == FILE_TYPE_DISK && GetFileInformationByHandle(library->file, &information)
        && information.nFileSizeHigh == 0 && information.nFileSizeLow != 0)
        library->mapping = CreateFileMappingW(library->file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (library->mapping) {
        library->bytes = (const unsigned char*)MapViewOfFile(library->mapping, FILE_MAP_READ, 0, 0, 0);
        library->size = information.nFileSizeLow;
        if (!library->bytes)
            TraceFailure("OpenLibraryFile", "MapViewOfFile", GetLastError());
    }
    if (library->bytes)
        return true;
    CloseLibraryFile(library);
    SetLastError(ERROR_BAD_EXE_FORMAT);  // there is a file, but nothing to load
    return false;
}

void CloseLibraryFile(LibraryFile* library)
{
    if (library->bytes)
        UnmapViewOfFile(library->bytes);
    if (library->mapping)
        CloseHandle(library->mapping);
    if (library->file != INVALID_HANDLE_VALUE)
        CloseHandle(library->file);
    library->bytes = NULL;
    library->mapping = NULL;
    library->file = INVALID_HANDLE_VALUE;
}

// Whether the system makes an image section of the file. Windows checks the whole
// image there; Wine checks the headers, which MapImageFile checks again.
static bool SystemMakesImageSection(HANDLE file)
{
    HANDLE section = CreateFileMappingW(file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL);
    if (!section) {
        TraceFailure("CheckLibrary", "no image section", GetLastError());
        return false;
    }
    CloseHandle(section);
    return true;
}

// Whether a view of size bytes can go to base: an address the system places views at,
// and free, as reserving it there tells (Wine reports the memory outside the areas it
// keeps as taken, though it maps there). A base off 64 KB is tried from the 64 KB
// below it.
static bool BaseIsFree(uint32_t base, uint32_t size)
{
    if ((base & 0xFFF) || base < kLowestBase || size > kUserLimit - base)
        return false;
    void* room = VirtualAlloc((void*)(uintptr_t)base, size, MEM_RESERVE, PAGE_NOACCESS);
    if (room)
        VirtualFree(room, 0, MEM_RELEASE);
    return room == (void*)(uintptr_t)(base & ~0xFFFFu);
}

// Whether the image's base is free but for this program's own view of the file, which
// is gone by the time the loader would map it: where the view is in the way, it is
// mapped again elsewhere once the base has been tried.
static bool BaseIsFreeOfOthers(LibraryFile* library, MappedImage* image)
{
    if (BaseIsFree(image->base, image->size))
        return true;
    uintptr_t view = (uintptr_t)library->bytes, base = image->base;
    if (view >= base + image->size || view + library->size <= base)
        return false;
    UnmapViewOfFile(library->bytes);
    bool free = BaseIsFree(image->base, image->size);
    library->bytes = (const unsigned char*)MapViewOfFile(library->mapping, FILE_MAP_READ, 0, 0, 0);
    image->file = library->bytes;
    return free && library->bytes;
}

// Where the image's view would go: its base where that is free, else where the system
// finds room, which it may not.
static bool PlaceView(LibraryFile* library, MappedImage* image, uint32_t* address)
{
    bool atBase = BaseIsFreeOfOthers(library, image);
    if (!library->bytes)
        return false;
    if (atBase) {
        *address = image->base;
        return true;
    }
    void* room = VirtualAlloc(NULL, image->size, MEM_RESERVE, PAGE_NOACCESS);
    if (!room) {
        TraceFailure("CheckLibrary", "no room for the image", image->size);
        return false;
    }
    VirtualFree(room, 0, MEM_RELEASE);
    *address = (uint32_t)(uintptr_t)room;
    return true;
}

static LibraryVerdict CheckLibraryAt(LibraryFile* library, const char* function, uint32_t ordinal, int depth);

// The folders of the loader's search for a library named without a path, in its order:
// the program's own, the system's three, the current directory.
static bool SearchFolder(int step, WCHAR folder[MAX_PATH])
{
    DWORD length = 0;
    switch (step) {
    case 0:
        length = GetModuleFileNameW(NULL, folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH || !wcsrchr(folder, L'\\'))
            return false;
        *wcsrchr(folder, L'\\') = L'\0';
        return true;
    case 1:
        length = GetSystemDirectoryW(folder, MAX_PATH);
        break;
    case 2:
        length = GetWindowsDirectoryW(folder, MAX_PATH - 7);
        if (length != 0 && length < MAX_PATH - 7)
            wcscat(folder, L"\\system");
        break;
    case 3:
        length = GetWindowsDirectoryW(folder, MAX_PATH);
        break;
    default:
        length = GetCurrentDirectoryW(MAX_PATH, folder);
        break;
    }
    return length != 0 && length < MAX_PATH;
}

// Opens the library in folder, if it is there; done says whether the search ends here
// (it does at a file that exists, whether or not it opens).
static bool OpenIn(const WCHAR* folder, const WCHAR* name, LibraryFile* library, bool* done)
{
    WCHAR path[MAX_PATH];
    if (!BuildLibraryPath(path, MAX_PATH, folder, name))
        return false;
    bool opened = OpenLibraryFile(path, library);
    *done = opened || (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND);
    return opened;
}

// The file the loader would open for a library it is to load by name: the first that
// exists in its search.
static bool OpenLibraryByName(const WCHAR* name, LibraryFile* library)
{
    if (name[0] == L'\\' || name[0] == L'/' || wcschr(name, L':'))
        return OpenLibraryFile(name, library);
    bool done = false;
    for (int step = 0; step < 5 && !done; step++) {
        WCHAR folder[MAX_PATH];
        if (SearchFolder(step, folder) && OpenIn(folder, name, library, &done))
            return true;
    }
    // Wine has 16-bit libraries without a file in the system's folders: it takes them
    // from its own folders, which it names in the environment ("\??\" and a path).
    size_t length = wcslen(name);
    for (unsigned i = 0; !done && length >= 2 && wcscmp(name + length - 2, L"16") == 0; i++) {
        WCHAR variable[16], folder[MAX_PATH];
        _snwprintf(variable, 16, L"WINEDLLDIR%u", i);
        variable[15] = L'\0';
        DWORD size = GetEnvironmentVariableW(variable, folder, MAX_PATH - 16);
        if (size == 0 || size >= MAX_PATH - 16)
            break;
        WCHAR* dos = wcsncmp(folder, L"\\??\\", 4) == 0 ? folder + 4 : folder;
        size_t end = wcslen(dos);
        wcscpy(dos + end, L"\\i386-windows");
        if (OpenIn(dos, name, library, &done))
            return true;
        dos[end] = L'\0';
        if (!done && OpenIn(dos, name, library, &done))
            return true;
    }
    return false;
}

static bool ForwardEndsInFunction(const char* forward, int depth);

// Whether a loaded module exports the function (or the ordinal), read from its memory.
static bool ModuleExports(HMODULE module, const char* function, uint32_t ordinal, int depth)
{
    const unsigned char* base = (const unsigned char*)((uintptr_t)module & ~(uintptr_t)3);
    uint32_t pe = Read32(base + kPeOffsetAt);
    MappedImage image;
    ImageOfModule(base, Read32(base + pe + kSignatureSize + kFileHeaderSize + kSizeOfImageAt), &image);
    char forward[kForwardSize];
    ExportKind kind = FindExport(image, (uint32_t)(uintptr_t)base, function, ordinal, forward);
    return kind == kExportedFunction || (kind == kForwardedExport && ForwardEndsInFunction(forward, depth + 1));
}

// Whether a forwarder's "library.function" (or "library.#ordinal") ends in a function:
// the library as the loader names it (the text before the last dot, trailing spaces
// dropped, ".dll" added where it has no extension), if it is loaded, else the file its
// search would open, which would be loaded and must export the function in turn.
static bool ForwardEndsInFunction(const char* forward, int depth)
{
    const char* dot = strrchr(forward, '.');
    if (depth > kMaxForwards || !dot) {
        TraceFailure("CheckLibrary", depth > kMaxForwards ? "a chain of forwarders too long"
                                                          : "a forwarder without a dot",
                     (unsigned long)depth);
        return false;
    }
    size_t length = (size_t)(dot - forward);
    while (length > 0 && forward[length - 1] == ' ')
        length--;
    WCHAR name[256];
    if (length + sizeof ".dll" > 256)
        return false;
    for (size_t i = 0; i < length; i++)
        name[i] = (unsigned char)forward[i];
    name[length] = L'\0';
    if (!wcschr(name, L'.'))
        wcscpy(name + length, L".dll");
    const char* function = dot + 1;
    uint32_t ordinal = 0;
    if (*function == '#') {
        ordinal = (uint32_t)atoi(function + 1);
        function = NULL;
    }
    HMODULE module = GetModuleHandleW(name);
    if (module)
        return ModuleExports(module, function, ordinal, depth);
    LibraryFile target;
    if (!OpenLibraryByName(name, &target)) {
        TraceFailure("CheckLibrary", "a forwarder to no library", GetLastError());
        return false;
    }
    bool found = CheckLibraryAt(&target, function, ordinal, depth) == kExportsFunction;
    CloseLibraryFile(&target);
    return found;
}

static LibraryVerdict CheckLibraryAt(LibraryFile* library, const char* function, uint32_t ordinal, int depth)
{
    MappedImage image;
    uint32_t base;
    if (!SystemMakesImageSection(library->file))
        return kDoesNotLoad;
    if (!MapImageFile(library->bytes, library->size, &image) || !PlaceView(library, &image, &base)
        || !LoaderAccepts(image, base)) {
        TraceFailure("CheckLibrary", "an image the loader refuses", (unsigned long)library->size);
        return kDoesNotLoad;
    }
    char forward[kForwardSize];
    ExportKind kind = FindExport(image, base, function, ordinal, forward);
    if (kind == kExportedFunction || (kind == kForwardedExport && ForwardEndsInFunction(forward, depth + 1)))
        return kExportsFunction;
    return kLoadsWithoutExport;
}

LibraryVerdict CheckLibrary(LibraryFile* library, const char* function)
{
    return CheckLibraryAt(library, function, 0, 0);
}

static void Put16(unsigned char* bytes, uint32_t value)
{
    bytes[0] = (unsigned char)value;
    bytes[1] = (unsigned char)(value >> 8);
}

static void Put32(unsigned char* bytes, uint32_t value)
{
    Put16(bytes, value);
    Put16(bytes + 2, value >> 16);
}

enum { kProbeSize = 512 };

// The smallest image the system maps: headers and no section, one page.
static void MakeProbeImage(unsigned char image[kProbeSize])
{
    memset(image, 0, kProbeSize);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image + kPeOffsetAt, kDosHeaderSize);
    unsigned char* fileHeader = image + kDosHeaderSize + kSignatureSize;
    memcpy(image + kDosHeaderSize, "PE\0\0", 4);
    Put16(fileHeader + kMachineAt, kMachineI386);
    Put16(fileHeader + kOptionalSizeAt, kOptionalHeaderSize);
    Put16(fileHeader + kCharacteristicsAt, kDll | 0x0102);  // and an executable image for a 32-bit machine
    unsigned char* optional = fileHeader + kFileHeaderSize;
    Put16(optional, kMagicPe32);
    Put32(optional + kImageBaseAt, 0x10000000);
    Put32(optional + kSectionAlignmentAt, 0x1000);
    Put32(optional + kFileAlignmentAt, kProbeSize);
    Put32(optional + kSizeOfImageAt, 0x1000);
    Put32(optional + kSizeOfHeadersAt, kProbeSize);
    Put32(optional + kDirectoryCountAt, 16);
}

// Whether a view of the probe's image section holds other bytes than the probe's.
static bool MapsOtherBytes(HANDLE file, const unsigned char probe[kProbeSize])
{
    HANDLE section = CreateFileMappingW(file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL);
    const void* view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : NULL;
    if (!view)
        TraceFailure("SystemMapsItsOwn", "the probe does not map", GetLastError());
    bool other = view && memcmp(view, probe, kProbeSize) != 0;
    if (view)
        UnmapViewOfFile(view);
    if (section)
        CloseHandle(section);
    return other;
}

bool SystemMapsItsOwn(const WCHAR* name)
{
    // Windows maps the file that a full path names; only Wine has libraries of its own.
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        return false;
    WCHAR temp[MAX_PATH], folder[MAX_PATH], path[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return false;
    bool made = false;
    for (unsigned n = 0; n < 16 && !made; n++) {
        _snwprintf(folder, MAX_PATH, L"%lszpc-%lu-%u", temp, GetCurrentProcessId(), n);
        folder[MAX_PATH - 1] = L'\0';
        made = CreateDirectoryW(folder, NULL) != 0;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!made || !BuildLibraryPath(path, MAX_PATH, folder, name)) {
        TraceFailure("SystemMapsItsOwn", "no folder for the probe", GetLastError());
        if (made)
            RemoveDirectoryW(folder);
        return false;
    }
    unsigned char probe[kProbeSize];
    MakeProbeImage(probe);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    DWORD written = 0;
    bool own = file != INVALID_HANDLE_VALUE && WriteFile(file, probe, kProbeSize, &written, NULL)
               && written == kProbeSize && MapsOtherBytes(file, probe);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);  // which deletes it
    RemoveDirectoryW(folder);
    return own;
}
