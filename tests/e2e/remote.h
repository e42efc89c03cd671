// Drives the built program from another process: starts it in a directory, finds
// its dialog, reads and changes the controls, closes it and collects its exit code.
#pragma once
#include <string>
#include <vector>
#include <windows.h>

// A started program. Zero-initialise it; StartRemote fills it, StopRemote empties it.
struct RemoteApp {
    PROCESS_INFORMATION process;
    HWND dialog;     // its visible main dialog
    double readyMs;  // from CreateProcess to the dialog found, idle and visible
};

// Starts exe (a full path) with dir as its current directory and waits up to
// timeoutMs for its visible dialog. On failure error says why and nothing of
// it is left running.
bool StartRemote(const std::string& exe, const std::string& dir, DWORD timeoutMs, RemoteApp* app,
                 std::string* error);

// The visible top-level dialog (class "#32770") of a thread, or NULL.
HWND FindThreadDialog(DWORD threadId);

// Reading the controls of the program's dialog. Text crosses the process
// boundary only in the W messages under Wine; it is converted to ANSI here.
std::vector<std::string> RemoteListLines(HWND dialog, int id);  // a list box's lines
int RemoteCheckState(HWND dialog, int id);                      // BST_..., -1 when unreadable
std::string RemoteText(HWND dialog, int id);                    // WM_GETTEXT

struct RemoteComboEntry {
    std::string text;
    DWORD data;
};
struct RemoteCombo {
    int count;
    int selection;  // CB_ERR for none
    std::vector<RemoteComboEntry> entries;
};
bool RemoteReadCombo(HWND dialog, int id, RemoteCombo* combo);

// Changing the controls. Each returns when the program has handled the message.
bool RemoteSetText(HWND dialog, int id, const std::string& text);
bool RemoteSetCheck(HWND dialog, int id, int state);
bool RemoteSelect(HWND dialog, int id, int index);  // CB_SETCURSEL, no notification
bool RemoteClick(HWND dialog, int id);              // BM_CLICK: the button's own click

// The control of the dialog that has the keyboard focus, or NULL when none has.
HWND RemoteFocus(HWND dialog);

// Posts a key press (WM_KEYDOWN, WM_KEYUP) to the dialog's focused control, or to
// the dialog itself when none has the focus, so that the program's own message
// loop and dialog manager handle it as if it had been typed. Returns the window
// it went to. Being posted, the key is handled some time later.
HWND RemotePressKey(HWND dialog, WORD key);

// Waits until the program has handled every message posted to it before the
// call: posts a new text limit to the edit control editId as a marker and waits
// for it to be in force (posted messages are handled in order), then puts the
// old limit back. False if the marker was not handled within timeoutMs.
bool RemoteSync(HWND dialog, int editId, DWORD timeoutMs);

// Waits up to timeoutMs for the program to end and gives its exit code. If it
// does not end in time it is terminated and false is returned.
bool WaitForRemoteExit(RemoteApp* app, DWORD timeoutMs, DWORD* exitCode);

// Ends a program that still runs (WM_CLOSE, then termination if it has not ended
// within timeoutMs) and closes the handles.
void StopRemote(RemoteApp* app, DWORD timeoutMs);

// The program named on a test's command line as the full Windows path that
// CreateProcess gets (Wine gives a Unix path its Z: form). Call it before any test
// changes the current directory. False, with a message, when it names no file.
bool ResolveProgramArgument(int argc, char** argv, std::string* program);

// StartRemote with a current directory given in wide characters, for folder names
// that the ANSI code page cannot spell.
bool StartRemoteInWideDir(const std::string& exe, const std::wstring& dir, DWORD timeoutMs, RemoteApp* app,
                          std::string* error);
