// Runs the built program in a directory and reads its status list from this
// process, the way another program sees it.
#pragma once
#include <string>
#include <vector>

struct RemoteRun {
    bool dialogFound;                // the program showed its dialog
    std::vector<std::string> lines;  // the status list as shown
    bool exited;                     // it ended after IDCANCEL was posted
    unsigned long exitCode;
};

// Starts program (a Windows path) with directory as its current directory, waits
// for its visible dialog, reads the status list, closes the dialog with a posted
// IDCANCEL and waits for the process to end (terminating it only after a timeout).
RemoteRun RunAndReadStatus(const std::string& program, const std::string& directory);
