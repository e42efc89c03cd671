// Runs the built program in a directory and reads its status list from this process.
#include "tests/install/remote_status.h"
#include "app/resource.h"
#include <windows.h>

// Starts a program, finds its dialog from outside and copies the status list out of it.
// RunAndReadStatus launches the process, WaitForDialog polls through FindDialog, and
// ReadStatusList queries the list box; DialogSearch carries the wanted process id into the
// enumeration and the window back out. The list must be read before the cancel is posted, because
// closing the dialog destroys it.
struct DialogSearch {
    DWORD processId;
    HWND dialog;
};

static BOOL CALLBACK FindDialog(HWND window, LPARAM param)
{
    DialogSearch* search = (DialogSearch*)param;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    // "#32770" is the system's window class for dialogs.
    if (processId != search->processId || !IsWindowVisible(window) || lstrcmpA(className, "#32770") != 0)
        return TRUE;
    search->dialog = window;
    return FALSE;
}

static HWND WaitForDialog(DWORD processId)
{
    DialogSearch search = {processId, NULL};
    // At most 500 pauses of 20 ms, about ten seconds.
    for (int tries = 0; tries < 500 && !search.dialog; tries++) {
        EnumWindows(FindDialog, (LPARAM)&search);
        if (!search.dialog)
            Sleep(20);
    }
    return search.dialog;
}

// LB_GETTEXT crosses processes only in its wide form.
static std::vector<std::string> ReadStatusList(HWND dialog)
{
    std::vector<std::string> lines;
    HWND list = GetDlgItem(dialog, IDC_STATUS);
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count))
        return lines;
    // LB_ERR is -1, a huge number when unsigned; the signed test keeps it from being taken for a
    // count.
    for (DWORD_PTR i = 0; i < count && (LRESULT)count > 0; i++) {
        DWORD_PTR length = 0;
        WCHAR text[512] = L"";
        // The length leaves out the terminating zero, so 511 is the longest that fits. A longer
        // line is added as an empty one, which keeps the others in position.
        if (SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &length)
            && length < sizeof text / sizeof text[0])
            SendMessageTimeoutW(list, LB_GETTEXT, i, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &length);
        char narrow[512] = "";
        WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL);
        lines.push_back(narrow);
    }
    return lines;
}

RemoteRun RunAndReadStatus(const std::string& program, const std::string& directory)
{
    RemoteRun run = {false, std::vector<std::string>(), false, 0};
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, directory.c_str(),
                        &startup, &process))
        return run;
    WaitForInputIdle(process.hProcess, 10000);
    HWND dialog = WaitForDialog(process.dwProcessId);
    run.dialogFound = dialog != NULL;
    if (dialog) {
        run.lines = ReadStatusList(dialog);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    run.exited = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    if (!run.exited)
        TerminateProcess(process.hProcess, 1);
    DWORD exitCode = 0;
    // After a forced end this is not the program's own result, so it means something only when
    // exited is true.
    GetExitCodeProcess(process.hProcess, &exitCode);
    run.exitCode = exitCode;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}
