// Start-up, close, size and memory of the program against the baseline, an
// empty dialog of the same template: both started alternately in a game directory.
//   zpc_bench_startup PROGRAM.exe BASELINE.exe GAME_DIR [ROUNDS]
#include "res/resource.h"
#include "tests/bench/bench_figures.h"
#include "tests/e2e/remote.h"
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
    std::vector<double> startup, close, peakMiB;
    int failures;
};

struct Run {
    double startup, close, peakMiB;
};

void Record(Subject* subject, const Run& run)
{
    subject->startup.push_back(run.startup);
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

double PeakWorkingSetMiB(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return 0.0;
    return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
}

// One start, wait until ready, read the memory figure, close with IDCANCEL, wait
// for the exit. The process is started here rather than by StartRemote, which
// waits for input idle and looks every 5 ms: the benchmark looks every millisecond
// and needs the status lines as part of being ready.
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
    double ready = 0.0;
    while (NowMs() - started < kPatienceMs) {
        app.dialog = FindProcessDialog(app.process.dwProcessId);
        if (app.dialog && IsReady(app.dialog, subject->hasStatus)) {
            ready = NowMs();
            break;
        }
        if (WaitForSingleObject(app.process.hProcess, 1) == WAIT_OBJECT_0)
            break;  // ended before it was ready
    }
    if (ready == 0.0) {
        PrintLine("%s: the dialog did not become ready", subject->name);
        StopRemote(&app, kPatienceMs);
        subject->failures++;
        return false;
    }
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
    run->close = closed - closing;
    run->peakMiB = peak;
    return true;
}

long FileSize(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return (long)data.nFileSizeLow;
}

// The ratio of the medians, with the target beside it, and the median of the
// round-by-round ratios, which a machine whose load drifts during the run disturbs less.
void PrintRatio(const char* what, const char* unit, const std::vector<double>& program,
                const std::vector<double>& baseline, double limit)
{
    double a = Median(program), b = Median(baseline);
    double ratio = b > 0.0 ? a / b : 0.0;
    std::vector<double> paired;
    for (size_t i = 0; i < program.size() && i < baseline.size(); i++)
        if (baseline[i] > 0.0)
            paired.push_back(program[i] / baseline[i]);
    char target[64] = "";
    if (limit > 0.0)
        _snprintf(target, sizeof target, "  (target <= %.2f: %s)", limit, Verdict(ratio <= limit));
    PrintLine("%-17s program %8.1f %-3s baseline %8.1f %-3s ratio %5.3f%s  round by round %.3f", what, a, unit, b,
              unit, ratio, target, Median(paired));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: zpc_bench_startup PROGRAM.exe BASELINE.exe GAME_DIR [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 4 ? atoi(argv[4]) : 15;
    const char* gameDir = argv[3];
    Subject program = {"program", argv[1], true, {}, {}, {}, 0};
    Subject baseline = {"baseline", argv[2], false, {}, {}, {}, 0};

    // One untimed start of each first: the files are in the cache after it.
    Run a, b;
    if (!RunOnce(&program, gameDir, &a) || !RunOnce(&baseline, gameDir, &b))
        return 1;
    // A round counts only when both runs of it worked, so that the rounds stay paired.
    for (int round = 0; round < rounds; round++) {
        bool ok = RunOnce(&program, gameDir, &a);
        if (RunOnce(&baseline, gameDir, &b) && ok) {
            Record(&program, a);
            Record(&baseline, b);
        }
    }
    if (program.startup.empty() || baseline.startup.empty())
        return 1;

    PrintLine("%d rounds, program and baseline alternately, medians:", (int)program.startup.size());
    PrintRatio("start-up", "ms", program.startup, baseline.startup, 1.10);
    PrintRatio("close to exit", "ms", program.close, baseline.close, 0.0);
    PrintRatio("peak working set", "MiB", program.peakMiB, baseline.peakMiB, 1.10);
    long programSize = FileSize(program.exe), baselineSize = FileSize(baseline.exe);
    PrintLine("%-17s program %8ld B   baseline %8ld B   ratio %5.3f  (target program <= 32768 B: %s)", "exe size",
              programSize, baselineSize, baselineSize > 0 ? (double)programSize / baselineSize : 0.0,
              Verdict(programSize > 0 && programSize <= 32768));
    if (program.failures || baseline.failures)
        PrintLine("failed runs: program %d, baseline %d", program.failures, baseline.failures);
    return program.failures || baseline.failures ? 1 : 0;
}
