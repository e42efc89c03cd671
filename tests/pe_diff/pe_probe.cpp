// The differential test's probe, run by differential.py: for each case folder named in
// a list, from a start line on, the program's verdict on the folder's wsock32.dll and
// then the system's on probe.dll, the same bytes under a name the system has no
// library of its own for. The system's answer may crash the process (the loader
// itself faults on some images), so each step is written out before the next begins.
// A line "FOLDER|BASE|SIZE" (hexadecimal) has that memory taken for both verdicts, so
// that the image cannot go to its base and is relocated.
//   pe_probe.exe LIST FIRST
// Lines: "own NN" once, where a case first maps (whether the system maps a library of
// its own for wsock32.dll), then per case "I ours V", "I mapped", "I loaded", "I system V", with V 0 (does not load),
// 1 (loads without the export) or 2 (exports "patch").
#include "install/library_file.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// A fault in the loader ends the process at once, with no debugger and no dialog.
static LONG WINAPI EndOnFault(EXCEPTION_POINTERS* fault)
{
    TerminateProcess(GetCurrentProcess(), 0xC0DE0000 | (fault->ExceptionRecord->ExceptionCode & 0xFFFF));
    return EXCEPTION_EXECUTE_HANDLER;
}

static void Say(const char* format, int index, int value)
{
    printf(format, index, value);
    fflush(stdout);
}

static int OurVerdict(const WCHAR* folder)
{
    WCHAR path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"%ls\\wsock32.dll", folder);
    HANDLE file = OpenLibrary(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return kDoesNotLoad;
    LibraryVerdict verdict = CheckLibrary(file, "patch");
    CloseHandle(file);
    return verdict;
}

// The first bytes of the system's view of the file at path as an image; false where
// it makes none.
static bool FirstBytesOfImage(const WCHAR* path, unsigned char bytes[512])
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE section = file != INVALID_HANDLE_VALUE
                         ? CreateFileMappingW(file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL) : NULL;
    void* view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : NULL;
    if (view) {
        memcpy(bytes, view, 512);
        UnmapViewOfFile(view);
    }
    if (section)
        CloseHandle(section);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return view != NULL;
}

static int SystemVerdict(const WCHAR* folder, int index)
{
    WCHAR path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"%ls\\probe.dll", folder);
    unsigned char bytes[512];
    if (!FirstBytesOfImage(path, bytes))
        return kDoesNotLoad;
    Say("%d mapped %d\n", index, 0);
    HMODULE module = LoadLibraryExW(path, NULL, DONT_RESOLVE_DLL_REFERENCES);
    if (!module)
        return kDoesNotLoad;
    Say("%d loaded %d\n", index, 0);
    bool found = GetProcAddress(module, "patch") != NULL;
    FreeLibrary(module);
    return found ? kExportsFunction : kLoadsWithoutExport;
}

// Whether the system maps a library of its own for the folder's wsock32.dll: its view
// begins otherwise than the view of the same bytes as probe.dll (the DOS header and
// stub, the file header); -1 where probe.dll
// does not map.
static int MapsItsOwn(const WCHAR* folder)
{
    WCHAR path[MAX_PATH];
    unsigned char own[512], probe[512];
    _snwprintf(path, MAX_PATH, L"%ls\\probe.dll", folder);
    if (!FirstBytesOfImage(path, probe))
        return -1;
    _snwprintf(path, MAX_PATH, L"%ls\\wsock32.dll", folder);
    // Up to the file header's end: the image base after it may be the view's own.
    unsigned header = probe[60] | probe[61] << 8;
    return !FirstBytesOfImage(path, own) || memcmp(own, probe, header < 512 - 24 ? header + 24 : 512) != 0;
}

int wmain(int argc, WCHAR** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: pe_probe.exe LIST FIRST\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
    FILE* list = _wfopen(argv[1], L"r");
    if (!list) {
        fprintf(stderr, "pe_probe.exe: cannot read %ls\n", argv[1]);
        return 2;
    }
    int first = _wtoi(argv[2]);
    WCHAR folder[MAX_PATH];
    bool toldOwn = false;
    int own;
    for (int index = 0; fgetws(folder, MAX_PATH, list); index++) {
        folder[wcscspn(folder, L"\r\n")] = L'\0';
        if (index < first)
            continue;
        void* taken = NULL;
        if (WCHAR* bar = wcschr(folder, L'|')) {
            *bar = L'\0';
            WCHAR* size;
            uintptr_t base = wcstoul(bar + 1, &size, 16);
            taken = VirtualAlloc((void*)base, wcstoul(size + 1, NULL, 16), MEM_RESERVE, PAGE_NOACCESS);
        }
        if (!toldOwn && (own = MapsItsOwn(folder)) >= 0) {
            Say("own %d%d\n", own, own);
            toldOwn = true;
        }
        Say("%d ours %d\n", index, OurVerdict(folder));
        Say("%d system %d\n", index, SystemVerdict(folder, index));
        if (taken)
            VirtualFree(taken, 0, MEM_RELEASE);
    }
    fclose(list);
    return 0;
}
