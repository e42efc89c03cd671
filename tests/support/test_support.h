// Helpers for the test programs: temporary game directories, files and dialogs.
#pragma once
#include <string>
#include <vector>
#include <windows.h>

// A fresh, empty directory under the temporary folder that becomes the current
// directory for the lifetime of the object; removed with its contents afterwards.
class ScopedGameDir {
public:
    explicit ScopedGameDir(const char* tag);
    ~ScopedGameDir();
    const std::string& path() const { return path_; }
    std::string File(const char* name) const { return path_ + "\\" + name; }

private:
    std::string path_;
    std::string previous_;
};

bool WriteBytes(const std::string& path, const std::string& bytes);
bool ReadBytes(const std::string& path, std::string* bytes);
void RemoveTree(const std::string& path);

// text with the first from replaced by to (unchanged when from is not in it).
std::string Replace(std::string text, const std::string& from, const std::string& to);

// A Unix path (an area a CTest fixture made) as Wine names it, through drive Z:.
std::string UnixPathInWine(const char* unixPath);

// Runs a shell command of the machine (no double quote in it) in the current
// directory and waits up to 30 s for it; true when it exited with 0. Its exit status
// passes through the file done, which must not exist.
bool RunUnixCommand(const std::string& command, const std::string& done = "unix-done.txt");

// Dispatches every message waiting for this thread.
void PumpMessages();

// Creates the real main dialog template modelessly, with proc or with a procedure
// that handles nothing (so only the template's own state is seen).
HWND CreateTemplateDialog(DLGPROC proc = NULL);

// The lines of the status list of a dialog.
typedef std::vector<std::string> Lines;
Lines StatusLines(HWND dialog);
