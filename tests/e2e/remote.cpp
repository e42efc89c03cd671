// Drives the built program from another process through window messages.
#include "tests/e2e/remote.h"
#include <stdio.h>

// Long enough for a loaded machine, short enough that a hung program fails a test.
static const UINT kSendTimeoutMs = 5000;

// A plain SendMessage would block for as long as the other process does not answer, so each
// exchange is bounded here. False means no answer came; the message's own result goes to result,
// which may be NULL and is left untouched on failure.
static bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer))
        return false;
    if (result)
        *result = (LRESULT)answer;
    return true;
}

// A missing control gives false just as an unanswered message does. The text messages used below
// are system messages, so Windows carries their buffers across the process boundary.
static bool SendItem(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    HWND item = GetDlgItem(dialog, id);
    return item && Send(item, message, wParam, lParam, result);
}

static std::string Narrow(const WCHAR* text)
{
    char buffer[1024];
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    // The length counts the terminator because -1 was passed, so "abc" gives 4 and the string
    // takes 3. A failed conversion, such as text too long for the buffer, gives an empty string.
    return length > 0 ? std::string(buffer, length - 1) : std::string();
}

static double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // The ticks are divided by the ticks per second: 25,000 ticks at 10,000,000 per second are 2.5
    // ms.
    return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

static BOOL CALLBACK MatchDialog(HWND window, LPARAM found)
{
    char name[16] = "";
    if (!IsWindowVisible(window) || !GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0)
        return TRUE;
    *(HWND*)found = window;
    // FALSE ends the enumeration, so the first visible dialog wins.
    return FALSE;
}

// Only the thread's own windows are asked about: under Wine each question about a
// window of another process goes to the server, which the started program needs.
HWND FindThreadDialog(DWORD threadId)
{
    HWND found = NULL;
    EnumThreadWindows(threadId, MatchDialog, (LPARAM)&found);
    return found;
}

// Waits for the started program's visible dialog; on failure the program is stopped
// and error says whether it ended first or the time ran out.
static bool WaitForDialog(RemoteApp* app, LARGE_INTEGER start, DWORD begun, DWORD timeoutMs, std::string* error)
{
    // This wait may end early or fail; the loop below decides. Its time counts towards the limit,
    // as begun was taken before the process was created.
    WaitForInputIdle(app->process.hProcess, timeoutMs);
    for (;;) {
        app->dialog = FindThreadDialog(app->process.dwThreadId);
        if (app->dialog)
            break;
        if (WaitForSingleObject(app->process.hProcess, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(app->process.hProcess, &code);
            *error = "the program ended with code " + std::to_string(code) + " before its dialog appeared";
            // No dialog is known yet, so with a timeout of 0 this closes no window, ends the
            // process if it still runs, releases the handles and zeroes the record.
            StopRemote(app, 0);
            return false;
        }
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps around.
        if (GetTickCount() - begun > timeoutMs) {
            *error = "no visible dialog within " + std::to_string(timeoutMs) + " ms";
            StopRemote(app, 0);
            return false;
        }
        Sleep(5);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    app->readyMs = Milliseconds(start, now);
    return true;
}

// On success the caller owns the process and thread handles in app and must pass it to StopRemote.
// On failure app is zeroed, so StopRemote then does nothing.
bool StartRemote(const std::string& exe, const std::string& dir, DWORD timeoutMs, RemoteApp* app,
                 std::string* error)
{
    ZeroMemory(app, sizeof *app);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    char commandLine[MAX_PATH + 2];
    // The quotes keep a path with spaces together as the first argument. A path of 259 characters,
    // two quotes and the terminator fill the 262 bytes exactly.
    _snprintf(commandLine, sizeof commandLine, "\"%s\"", exe.c_str());
    // _snprintf writes no terminator when the text fills or exceeds the buffer.
    commandLine[sizeof commandLine - 1] = '\0';

    LARGE_INTEGER start;
    // Both clocks start before the process is created, so readyMs includes its creation.
    QueryPerformanceCounter(&start);
    DWORD begun = GetTickCount();
    if (!CreateProcessA(exe.c_str(), commandLine, NULL, NULL, FALSE, 0, NULL, dir.c_str(), &startup,
                        &app->process)) {
        *error = "CreateProcess failed for " + exe + " in " + dir + ", error " + std::to_string(GetLastError());
        ZeroMemory(app, sizeof *app);
        return false;
    }
    return WaitForDialog(app, start, begun, timeoutMs, error);
}

std::vector<std::string> RemoteListLines(HWND dialog, int id)
{
    std::vector<std::string> lines;
    LRESULT count = 0;
    if (!SendItem(dialog, id, LB_GETCOUNT, 0, 0, &count) || count == LB_ERR)
        return lines;
    for (LRESULT i = 0; i < count; i++) {
        WCHAR text[512] = L"";
        LRESULT length = 0;
        if (SendItem(dialog, id, LB_GETTEXTLEN, i, 0, &length) && length >= 0
            && length < (LRESULT)(sizeof text / sizeof text[0]))
            SendItem(dialog, id, LB_GETTEXT, i, (LPARAM)text, NULL);
        // An entry that is too long or cannot be read becomes an empty line, so that line i still
        // belongs to entry i.
        lines.push_back(Narrow(text));
    }
    return lines;
}

// Gives -1 when the control is missing or does not answer, which no button state uses.
int RemoteCheckState(HWND dialog, int id)
{
    LRESULT state = 0;
    return SendItem(dialog, id, BM_GETCHECK, 0, 0, &state) ? (int)state : -1;
}

std::string RemoteText(HWND dialog, int id)
{
    WCHAR text[512] = L"";
    // The size includes the terminator, so at most 511 characters arrive. A failed send leaves the
    // text empty, like that of an empty control.
    SendItem(dialog, id, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text, NULL);
    return Narrow(text);
}

// Unlike RemoteListLines, this gives up at the first entry it cannot read in full; entries then
// holds just those before it. A selection of -1 means that nothing is selected.
bool RemoteReadCombo(HWND dialog, int id, RemoteCombo* combo)
{
    combo->entries.clear();
    LRESULT count = 0, selection = 0;
    if (!SendItem(dialog, id, CB_GETCOUNT, 0, 0, &count) || count == CB_ERR
        || !SendItem(dialog, id, CB_GETCURSEL, 0, 0, &selection))
        return false;
    combo->count = (int)count;
    combo->selection = (int)selection;
    for (LRESULT i = 0; i < count; i++) {
        WCHAR text[512] = L"";
        LRESULT length = 0, data = 0;
        if (!SendItem(dialog, id, CB_GETLBTEXTLEN, i, 0, &length) || length < 0
            || length >= (LRESULT)(sizeof text / sizeof text[0])
            || !SendItem(dialog, id, CB_GETLBTEXT, i, (LPARAM)text, NULL)
            || !SendItem(dialog, id, CB_GETITEMDATA, i, 0, &data))
            return false;
        combo->entries.push_back({ Narrow(text), (DWORD)data });
    }
    return true;
}

bool RemoteSetText(HWND dialog, int id, const std::string& text)
{
    WCHAR wide[512];
    // The conversion fails when text and terminator need more than 512 units, and nothing is sent
    // then.
    if (!MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, sizeof wide / sizeof wide[0]))
        return false;
    LRESULT result = 0;
    return SendItem(dialog, id, WM_SETTEXT, 0, (LPARAM)wide, &result) && result;
}

// BM_SETCHECK changes the mark without the click notification to the dialog; RemoteClick goes
// through the button's click handling.
bool RemoteSetCheck(HWND dialog, int id, int state)
{
    return SendItem(dialog, id, BM_SETCHECK, (WPARAM)state, 0, NULL);
}

bool RemoteSelect(HWND dialog, int id, int index)
{
    LRESULT result = 0;
    // Clearing the selection with -1 makes the combo box answer CB_ERR even on success, so that
    // index is accepted whatever the answer. The message does not notify the dialog of a changed
    // selection.
    return SendItem(dialog, id, CB_SETCURSEL, (WPARAM)index, 0, &result) && (result == index || index == -1);
}

// The click is handled before this returns, so a handler that outlasts the send timeout gives
// false although the click arrived.
bool RemoteClick(HWND dialog, int id)
{
    return SendItem(dialog, id, BM_CLICK, 0, 0, NULL);
}

HWND RemoteFocus(HWND dialog)
{
    GUITHREADINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(dialog, NULL);
    if (!thread || !GetGUIThreadInfo(thread, &info) || !info.hwndFocus)
        return NULL;
    // IsChild is false for the dialog itself, so focus on the dialog also gives NULL.
    return IsChild(dialog, info.hwndFocus) ? info.hwndFocus : NULL;
}

// The keys are posted, not sent, so that they pass through the program's message loop, where
// dialog keys such as Tab are handled. They may still be pending on return; RemoteSync can wait
// for them.
HWND RemotePressKey(HWND dialog, WORD key)
{
    HWND target = RemoteFocus(dialog);
    if (!target)
        target = dialog;
    LPARAM scan = (LPARAM)MapVirtualKeyA(key, 0) << 16;
    PostMessageA(target, WM_KEYDOWN, key, scan | 1);
    // Bits 30 and 31 mark a key that was down and is now released. For Tab, scan code 0x0F, the
    // pair is 0x000F0001 and 0xC00F0001.
    PostMessageA(target, WM_KEYUP, key, scan | 1 | (1u << 30) | (1u << 31));
    return target;
}

// Sent messages overtake posted ones, so an answer alone does not show that posted keys were
// taken. A changed text limit is posted behind them and polled: once it shows, the earlier posts
// to that thread have left the queue.
bool RemoteSync(HWND dialog, int editId, DWORD timeoutMs)
{
    HWND edit = GetDlgItem(dialog, editId);
    LRESULT limit = 0;
    if (!edit || !Send(edit, EM_GETLIMITTEXT, 0, 0, &limit))
        return false;
    // The marker must differ from the present limit to be recognised: 4 gives 3, 1 gives 2.
    LRESULT marker = limit > 1 ? limit - 1 : limit + 1;  // 0 would mean "no limit"
    if (!PostMessageA(edit, EM_SETLIMITTEXT, (WPARAM)marker, 0))
        return false;
    DWORD begun = GetTickCount();
    LRESULT now = limit;
    while (Send(edit, EM_GETLIMITTEXT, 0, 0, &now) && now != marker && GetTickCount() - begun < timeoutMs)
        Sleep(2);
    // The marker would otherwise stay as the limit for text typed later.
    Send(edit, EM_SETLIMITTEXT, (WPARAM)limit, 0, NULL);
    return now == marker;
}

// True only if the process ended by itself in time; otherwise it is terminated and exitCode stays
// unset. The handles remain open for StopRemote.
bool WaitForRemoteExit(RemoteApp* app, DWORD timeoutMs, DWORD* exitCode)
{
    if (!app->process.hProcess)
        return false;
    if (WaitForSingleObject(app->process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(app->process.hProcess, 1);
        // TerminateProcess only starts the ending, so this waits until the process is gone.
        WaitForSingleObject(app->process.hProcess, kSendTimeoutMs);
        return false;
    }
    return GetExitCodeProcess(app->process.hProcess, exitCode) != 0;
}

void StopRemote(RemoteApp* app, DWORD timeoutMs)
{
    if (!app->process.hProcess)
        return;
    if (WaitForSingleObject(app->process.hProcess, 0) != WAIT_OBJECT_0) {
        // Posting the close request keeps a hung dialog from blocking the caller; the wait below
        // then ends the process if it does not react.
        if (app->dialog)
            PostMessageA(app->dialog, WM_CLOSE, 0, 0);
        DWORD ignored;
        WaitForRemoteExit(app, timeoutMs, &ignored);
    }
    CloseHandle(app->process.hThread);
    CloseHandle(app->process.hProcess);
    // The zeroed handles make a second call return at once.
    ZeroMemory(app, sizeof *app);
}

bool ResolveProgramArgument(int argc, char** argv, std::string* program)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM.exe\n", argv[0]);
        return false;
    }
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(argv[1], sizeof full, full, NULL);
    // When the buffer is too small the call returns the size needed, hence the upper check.
    if (length == 0 || length >= sizeof full || GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "program not found: %s\n", argv[1]);
        return false;
    }
    *program = full;
    return true;
}

// The wide call allows a working directory with characters the ANSI code page lacks. Ownership and
// the state of app on failure are as in StartRemote.
bool StartRemoteInWideDir(const std::string& exe, const std::wstring& dir, DWORD timeoutMs, RemoteApp* app,
                          std::string* error)
{
    ZeroMemory(app, sizeof *app);
    WCHAR program[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, exe.c_str(), -1, program, MAX_PATH)) {
        *error = "program path too long: " + exe;
        return false;
    }
    WCHAR commandLine[MAX_PATH + 2];
    _snwprintf(commandLine, MAX_PATH + 2, L"\"%ls\"", program);
    commandLine[MAX_PATH + 1] = L'\0';
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;

    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    DWORD begun = GetTickCount();
    if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, dir.c_str(), &startup, &app->process)) {
        *error = "CreateProcessW failed for " + exe + ", error " + std::to_string(GetLastError());
        ZeroMemory(app, sizeof *app);
        return false;
    }
    return WaitForDialog(app, start, begun, timeoutMs, error);
}
