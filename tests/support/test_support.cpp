// Helpers for the test programs: temporary game directories, files and dialogs.
#include "tests/support/test_support.h"
#include "tests/support/probes.h"
#include "res/resource.h"
#include <stdio.h>

ScopedGameDir::ScopedGameDir(const char* tag)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH];
    for (unsigned n = GetTickCount();; n++) {
        _snprintf(name, sizeof name, "%szpc-%s-%lu-%u", temp, tag, GetCurrentProcessId(), n);
        name[sizeof name - 1] = '\0';
        if (CreateDirectoryA(name, NULL))
            break;
    }
    path_ = name;
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    previous_ = current;
    SetCurrentDirectoryA(path_.c_str());
}

// A process the test started (through the shell, say) may still have the folder as
// its current directory for a moment, which keeps it from being removed: the removal
// is tried again until the folder is gone, for up to 10 s.
ScopedGameDir::~ScopedGameDir()
{
    SetCurrentDirectoryA(previous_.c_str());
    for (DWORD begun = GetTickCount();; Sleep(20)) {
        RemoveTree(path_);
        if (!Exists(path_))
            return;
        if (GetTickCount() - begun > 10000)
            break;
    }
    fprintf(stderr, "note: the test folder %s could not be removed\n", path_.c_str());
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

bool ReadBytes(const std::string& path, std::string* bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->append(buffer, n);
    fclose(file);
    return true;
}

void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static INT_PTR CALLBACK InertDlgProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

HWND CreateTemplateDialog(DLGPROC proc)
{
    HWND dialog = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_MAIN), NULL,
                                     proc ? proc : InertDlgProc, 0);
    PumpMessages();
    return dialog;
}

std::vector<std::string> StatusLines(HWND dialog)
{
    std::vector<std::string> lines;
    LRESULT count = SendDlgItemMessageA(dialog, IDC_STATUS, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        char text[512] = "";
        if (SendDlgItemMessageA(dialog, IDC_STATUS, LB_GETTEXTLEN, i, 0) < (LRESULT)sizeof text)
            SendDlgItemMessageA(dialog, IDC_STATUS, LB_GETTEXT, i, (LPARAM)text);
        lines.push_back(text);
    }
    return lines;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Contents(const std::string& path)
{
    std::string bytes;
    return ReadBytes(path, &bytes) ? bytes : "(cannot be read)";
}

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Wine starts a Unix program named by its path, but hands back no handle of it: the
// values it leaves in PROCESS_INFORMATION are not this process's to close (closing
// them closed one of the test's own handles) and there is nothing to wait for. So
// the command writes its exit status, under a second name renamed into place.
bool RunUnixCommand(const std::string& command, const std::string& done)
{
    std::string line = "/bin/sh -c \"" + command + "; echo $? >'" + done + ".part' && mv '" + done + ".part' '"
                       + done + "'\"";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return false;
    for (int i = 0; i < 3000 && !Exists(done); i++)
        Sleep(10);
    std::string status;
    bool ok = ReadBytes(done, &status) && status == "0\n";
    DeleteFileA(done.c_str());
    return ok;
}

std::string UnixPathInWine(const char* unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}
