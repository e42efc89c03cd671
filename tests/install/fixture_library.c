/* Stand-in libraries for the installation check: if the check ever ran a library's
   code, its TLS callback and DllMain would each leave a marker file in the current
   directory. Built with FIXTURE_EXPORTS_PATCH it exports exactly "patch"; with
   FIXTURE_FORWARDS_PATCH only what its .def file names (a forwarder); without
   either, only names close to "patch". */
#include <windows.h>

static void LeaveMarker(const char* name)
{
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

static void NTAPI OnTls(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        LeaveMarker("tls-ran.txt");
}

/* Listed in the image's TLS directory, which MinGW's start-up code provides. */
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK fixture_tls_callback = OnTls;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        LeaveMarker("dllmain-ran.txt");
    return TRUE;
}

#if defined(FIXTURE_FORWARDS_PATCH)
/* Exports come from fixture_forward.def alone. */
#elif defined(FIXTURE_EXPORTS_PATCH)
/* cdecl: the export table names it exactly "patch". */
__declspec(dllexport) void patch(void)
{
}
#else
/* stdcall decorates the export as "patch@0"; the others differ in case or by an underscore. */
__declspec(dllexport) void __stdcall patch(void)
{
}
__declspec(dllexport) void Patch(void)
{
}
__declspec(dllexport) void _patch(void)
{
}
#endif
