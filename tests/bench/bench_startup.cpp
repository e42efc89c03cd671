// Start-up, close and memory of the program against the baseline, an empty dialog
// of the same template: both started in a game directory, in rounds of one start
// each, the program first in every other round (ABBA), so that a load that drifts
// during a round weighs on both alike. START_LIMIT is the start-up target for the
// median of the round-by-round ratios. With LARGE_GAME_DIR, the same game whose
// patch library is of 200 MB: what that costs the program's start-up.
//   zpc_bench_startup PROGRAM.exe BASELINE.exe GAME_DIR ROUNDS START_LIMIT [LARGE_GAME_DIR]
#include "res/resource.h"
#include "tests/bench/bench_figures.h"
#include "tests/e2e/remote.h"
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include <psapi.h>

namespace {

const DWORD kPatienceMs = 10000;

struct Subject {
    const char* name;
    const char* exe;
    bool hasStatus;  // ready only once the status list has lines
    std::vector<double> startup, painted, close, peakMiB;
    int failures;
};

struct Run {
    double startup, painted, close, peakMiB;
};

void Record(Subject* subject, const Run& run)
{
    subject->startup.push_back(run.startup);
    subject->painted.push_back(run.painted);
    subject->close.push_back(run.close);
    subject->peakMiB.push_back(run.peakMiB);
}

// Ready for input: the dialog is visible, its status list has lines (for the
// program), and its thread answers a sent message, so its modal loop is running.
// The baseline's empty list is asked too, so that both pay for the same questions.
bool IsReady(HWND dialog, bool hasStatus)
{
    DWORD_PTR lines = 0, answer = 0;
    HWND status = GetDlgItem(dialog, IDC_STATUS);
    if (!status || !SendMessageTimeoutW(status, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &lines))
        return false;
    if (hasStatus && (LRESULT)lines <= 0)
        return false;
    return SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer) != 0;
}

static BOOL CALLBACK TakeFirst(HWND window, LPARAM found)
{
    *(HWND*)found = window;
    return FALSE;
}

// Whether the process has ended; asked every tenth millisecond of a wait only.
bool Ended(const PROCESS_INFORMATION& process, int* polls)
{
    return ++*polls % 10 == 0 && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
}

// Ready, as IsReady says, asking as little as can be: under Wine every question
// about another process's window goes to the server that the starting program
// needs, and on one core the benchmark's own work delays it too. Until the
// started thread has a window one question a millisecond asks for it; then a
// message sent to that window waits, without asking, until the thread handles
// sent messages between its own steps; only then is the dialog looked for.
// Returns the time it was ready, or 0.
double WaitForReady(RemoteApp* app, bool hasStatus, double started)
{
    HWND window = NULL;
    int polls = 0;
    while (!window && NowMs() - started < kPatienceMs) {
        EnumThreadWindows(app->process.dwThreadId, TakeFirst, (LPARAM)&window);
        if (!window) {
            if (Ended(app->process, &polls))
                return 0.0;
            Sleep(1);
        }
    }
    DWORD_PTR answer = 0;
    if (window)
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kPatienceMs, &answer);
    while (NowMs() - started < kPatienceMs) {
        app->dialog = FindThreadDialog(app->process.dwThreadId);
        if (app->dialog && IsReady(app->dialog, hasStatus))
            return NowMs();
        if (Ended(app->process, &polls))
            return 0.0;
        Sleep(1);
    }
    return 0.0;
}

static BOOL CALLBACK FindUnpainted(HWND window, LPARAM found)
{
    if (IsWindowVisible(window) && GetUpdateRect(window, NULL, FALSE)) {
        *(bool*)found = true;
        return FALSE;
    }
    return TRUE;
}

// Painted: neither the dialog nor a visible control of it has a region left to paint.
bool IsPainted(HWND dialog)
{
    if (GetUpdateRect(dialog, NULL, FALSE))
        return false;
    bool found = false;
    EnumChildWindows(dialog, FindUnpainted, (LPARAM)&found);
    return !found;
}

double PeakWorkingSetMiB(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return 0.0;
    return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
}

// One start, wait until ready, then until painted, read the memory figure, close
// with IDCANCEL, wait for the exit: the close is timed without the first painting.
// The process is started here rather than by StartRemote, which waits for input
// idle, which comes only after the painting, and needs no status lines.
bool RunOnce(Subject* subject, const char* gameDir, Run* run)
{
    char commandLine[MAX_PATH + 2];
    _snprintf(commandLine, sizeof commandLine, "\"%s\"", subject->exe);
    commandLine[sizeof commandLine - 1] = '\0';
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    RemoteApp app;
    ZeroMemory(&app, sizeof app);

    double started = NowMs();
    if (!CreateProcessA(subject->exe, commandLine, NULL, NULL, FALSE, 0, NULL, gameDir, &startup, &app.process)) {
        PrintLine("%s: CreateProcess failed (error %lu)", subject->name, GetLastError());
        return false;
    }
    double ready = WaitForReady(&app, subject->hasStatus, started);
    if (ready == 0.0) {
        PrintLine("%s: the dialog did not become ready", subject->name);
        StopRemote(&app, kPatienceMs);
        subject->failures++;
        return false;
    }
    // The thread goes idle only once nothing is left to paint; the look at the
    // update regions confirms it.
    WaitForInputIdle(app.process.hProcess, kPatienceMs);
    while (!IsPainted(app.dialog) && NowMs() - ready < kPatienceMs)
        Sleep(1);
    double painted = NowMs();
    double peak = PeakWorkingSetMiB(app.process.hProcess);

    double closing = NowMs();
    PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    DWORD exitCode = 1;
    bool exited = WaitForRemoteExit(&app, kPatienceMs, &exitCode);
    double closed = NowMs();
    StopRemote(&app, 0);
    if (!exited || exitCode != 0) {
        PrintLine("%s: %s (exit code %lu)", subject->name, exited ? "wrong exit code" : "no exit on IDCANCEL",
                  exitCode);
        subject->failures++;
        return false;
    }
    run->startup = ready - started;
    run->painted = painted - ready;
    run->close = closed - closing;
    run->peakMiB = peak;
    return true;
}

// The value at fraction q of the sorted values, between neighbours.
double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    double at = q * (double)(values.size() - 1);
    size_t below = (size_t)at;
    if (below + 1 >= values.size())
        return values.back();
    return values[below] + (at - (double)below) * (values[below + 1] - values[below]);
}

// The medians of both, and the verdict: the median of the round-by-round ratios,
// which a load that drifts over the run disturbs less than the ratio of the
// medians, printed with its middle half and its range. A limit of 0 sets no target.
void PrintRatio(const char* what, const char* unit, const std::vector<double>& program,
                const std::vector<double>& baseline, double limit, const char* note)
{
    std::vector<double> paired;
    for (size_t i = 0; i < program.size() && i < baseline.size(); i++)
        if (baseline[i] > 0.0)
            paired.push_back(program[i] / baseline[i]);
    double ratio = Median(paired);
    char target[64] = "";
    if (limit > 0.0)
        _snprintf(target, sizeof target, "  (target <= %.2f: %s)", limit, Verdict(ratio <= limit));
    PrintLine("%-17s program %8.1f %-3s baseline %8.1f %-3s ratio %5.3f%s", what, Median(program), unit,
              Median(baseline), unit, ratio, target);
    PrintLine("%-17s   round by round: middle half %5.3f to %5.3f, all %5.3f to %5.3f%s", "", Quantile(paired, 0.25),
              Quantile(paired, 0.75), Quantile(paired, 0.0), Quantile(paired, 1.0), note);
}

// The floor of the installation check on a library: the system mapping the file as an
// image, as the loader does when the game loads it, once for each name (wsock32.dll
// and winmm.dll), in this process; the time it takes and the working set it adds while
// mapped. False where a file does not map.
static bool SystemMapsLibraries(const char* dir, double* ms, double* mib)
{
    *ms = 0.0;
    *mib = 0.0;
    for (const char* name : {"wsock32.dll", "winmm.dll"}) {
        std::string path = std::string(dir) + "\\" + name;
        PROCESS_MEMORY_COUNTERS before, mapped;
        LARGE_INTEGER start, end, frequency;
        QueryPerformanceFrequency(&frequency);
        GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
        QueryPerformanceCounter(&start);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                                  OPEN_EXISTING, 0, NULL);
        HANDLE section = file != INVALID_HANDLE_VALUE
                             ? CreateFileMappingA(file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL) : NULL;
        void* view = section ? MapViewOfFile(section, FILE_MAP_COPY, 0, 0, 0) : NULL;
        GetProcessMemoryInfo(GetCurrentProcess(), &mapped, sizeof mapped);
        if (view)
            UnmapViewOfFile(view);
        if (section)
            CloseHandle(section);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        QueryPerformanceCounter(&end);
        if (!view)
            return false;
        *ms += 1000.0 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
        double added = ((double)mapped.WorkingSetSize - (double)before.WorkingSetSize) / (1024.0 * 1024.0);
        *mib = added > *mib ? added : *mib;  // one view at a time
    }
    return true;
}

// The program started in the game directory and in the one with the library of 200 MB,
// in ABBA order, beside its floor: the system's own mapping of the library, which the
// game pays too when it loads it.
bool CompareLargeLibrary(const char* exe, const char* gameDir, const char* largeDir, int rounds)
{
    Subject small = {"program", exe, true, {}, {}, {}, {}, 0};
    Subject large = {"program, 200 MB library", exe, true, {}, {}, {}, {}, 0};
    Run a, b;
    if (!RunOnce(&small, gameDir, &a) || !RunOnce(&large, largeDir, &b))
        return false;
    Subject* subjects[2] = {&small, &large};
    Run* runs[2] = {&a, &b};
    std::vector<double> floorMs, floorMiB;
    for (int round = 0; round < rounds; round++) {
        int first = round % 2, second = 1 - first;
        if (RunOnce(subjects[first], first ? largeDir : gameDir, runs[first])
            && RunOnce(subjects[second], second ? largeDir : gameDir, runs[second])) {
            Record(&small, a);
            Record(&large, b);
        }
        double ms, mib;
        if (!SystemMapsLibraries(largeDir, &ms, &mib))
            return false;
        floorMs.push_back(ms);
        floorMiB.push_back(mib);
    }
    if (small.startup.empty())
        return false;
    double extraStartup = Median(large.startup) - Median(small.startup);
    double extraPeak = Median(large.peakMiB) - Median(small.peakMiB);
    double mapMs = Median(floorMs), mapMiB = Median(floorMiB);
    PrintLine("With a wsock32.dll and winmm.dll of 200 MB (one file), %d rounds in ABBA order; the floor is the",
              (int)small.startup.size());
    PrintLine("system mapping the file as an image once for each name, as the game's loader maps it:");
    PrintLine("%-17s %8.1f ms against %8.1f ms: %+6.1f ms, floor %6.1f ms  (target <= 1.10 x floor: %s)", "start-up",
              Median(large.startup), Median(small.startup), extraStartup, mapMs, Verdict(extraStartup <= 1.1 * mapMs));
    PrintLine("%-17s %8.1f MiB against %7.1f MiB: %+6.1f MiB, floor %6.1f MiB  (target <= floor + 1 MiB: %s)",
              "peak working set", Median(large.peakMiB), Median(small.peakMiB), extraPeak, mapMiB,
              Verdict(extraPeak <= mapMiB + 1.0));
    return !small.failures && !large.failures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || argc > 7 || atoi(argv[4]) < 1 || atof(argv[5]) <= 0.0) {
        fprintf(stderr,
                "usage: zpc_bench_startup PROGRAM.exe BASELINE.exe GAME_DIR ROUNDS START_LIMIT [LARGE_GAME_DIR]\n");
        return 2;
    }
    int rounds = atoi(argv[4]);
    double startLimit = atof(argv[5]);
    const char* gameDir = argv[3];
    Subject program = {"program", argv[1], true, {}, {}, {}, {}, 0};
    Subject baseline = {"baseline", argv[2], false, {}, {}, {}, {}, 0};

    // One untimed start of each first: the files are in the cache after it.
    Run a, b;
    if (!RunOnce(&program, gameDir, &a) || !RunOnce(&baseline, gameDir, &b))
        return 1;
    // A round counts only when both runs of it worked, so that the rounds stay paired;
    // the program goes first in the even rounds, the baseline in the odd ones.
    Subject* subjects[2] = {&program, &baseline};
    Run* runs[2] = {&a, &b};
    for (int round = 0; round < rounds; round++) {
        int first = round % 2, second = 1 - first;
        if (RunOnce(subjects[first], gameDir, runs[first]) && RunOnce(subjects[second], gameDir, runs[second])) {
            Record(&program, a);
            Record(&baseline, b);
        }
    }
    if (program.startup.empty() || baseline.startup.empty())
        return 1;

    PrintLine("%d rounds of one start each, in ABBA order; medians, and the median of the round-by-round ratios:",
              (int)program.startup.size());
    PrintRatio("start-up", "ms", program.startup, baseline.startup, startLimit, "");
    PrintLine("%-17s program %8.1f ms  baseline %8.1f ms  (no target: the wait before the close)",
              "ready to painted", Median(program.painted), Median(baseline.painted));
    PrintRatio("close to exit", "ms", program.close, baseline.close, 0.0,
               "  (no target: the program's excess is the teardown of its tooltip tools)");
    PrintRatio("peak working set", "MiB", program.peakMiB, baseline.peakMiB, 1.01, "");
    if (program.failures || baseline.failures)
        PrintLine("failed runs: program %d, baseline %d", program.failures, baseline.failures);
    bool large = argc <= 6 || CompareLargeLibrary(program.exe, gameDir, argv[6], rounds / 4 > 11 ? rounds / 4 : 11);
    return program.failures || baseline.failures || !large ? 1 : 0;
}
