// In-process figures: what each start-up step of the program costs in a game
// directory, filling the resolution list from many display modes on the real
// dialog template, and reading and writing patch.cfg in a temporary directory
// (a small one, and two of 200 MB).
//   zpc_bench_inprocess [GAME_DIR]
#include "core/status.h"
#include "res/resource.h"
#include "app/main_dialog.h"
#include "app/tooltips.h"
#include "display/aspect.h"
#include "display/resolution_list.h"
#include "install/install_check.h"
#include "settings/settings.h"
#include "tests/bench/bench_figures.h"
#include "tests/bench/read_floors.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <stdio.h>
#include <string.h>
#include <string>

namespace {

struct Size {
    int width, height;
};

// What display drivers report: a few dozen sizes, some below 480 lines, in ascending order.
const Size kSizes[] = {
    {320, 200},   {320, 240},   {400, 300},   {512, 384},   {640, 400},   {640, 480},
    {720, 480},   {720, 576},   {800, 600},   {832, 624},   {960, 600},   {1024, 600},
    {1024, 768},  {1088, 612},  {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},
    {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},
    {1600, 900},  {1600, 1024}, {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
    {2048, 1152}, {2048, 1536}, {2560, 1080}, {2560, 1440}, {2560, 1600}, {3440, 1440},
    {3840, 2160}, {5120, 1440},
};
const int kSizeCount = sizeof kSizes / sizeof kSizes[0];
const DWORD kDepths[] = {8, 16, 32};

struct Mode {
    DWORD width, height, depth, frequency;
};
std::vector<Mode> g_modes;

// count modes, in the order drivers use: by depth, then size, then refresh rate;
// each size at as many refresh rates as it takes to make up the count.
void MakeModes(int count)
{
    g_modes.clear();
    int perSize = (count + 3 * kSizeCount - 1) / (3 * kSizeCount);
    for (DWORD depth : kDepths)
        for (const Size& size : kSizes)
            for (int rate = 0; rate < perSize; rate++)
                if ((int)g_modes.size() < count)
                    g_modes.push_back({(DWORD)size.width, (DWORD)size.height, depth, (DWORD)(50 + rate)});
}

// count modes of as many sizes, each at least 480 tall, in a fixed shuffle.
void MakeDistinctSizes(int count)
{
    g_modes.clear();
    for (int i = 0; i < count; i++)
        g_modes.push_back({(DWORD)(640 + i % 2000), (DWORD)(480 + i / 2000), 32, 60});
    unsigned int random = 1006;
    for (int i = count - 1; i > 0; i--) {
        random = random * 1103515245u + 12345u;
        Mode other = g_modes[(random >> 8) % (unsigned int)(i + 1)];
        g_modes[(random >> 8) % (unsigned int)(i + 1)] = g_modes[i];
        g_modes[i] = other;
    }
}

BOOL EnumBenchModes(DWORD index, DEVMODEA* mode)
{
    if (index >= g_modes.size())
        return FALSE;
    ZeroMemory(mode, sizeof *mode);
    mode->dmSize = sizeof *mode;
    mode->dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    mode->dmPelsWidth = g_modes[index].width;
    mode->dmPelsHeight = g_modes[index].height;
    mode->dmBitsPerPel = g_modes[index].depth;
    mode->dmDisplayFrequency = g_modes[index].frequency;
    return TRUE;
}

LRESULT SendToList(int control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendDlgItemMessageA(g_dialog, control, message, wParam, lParam);
}

// An entry of the combo box, as the fill left it.
struct ListedEntry {
    std::string label;
    LPARAM key;
};

std::vector<ListedEntry> ReadEntries(HWND list)
{
    std::vector<ListedEntry> entries;
    LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        char text[kResolutionLabelSize] = "";
        SendMessageA(list, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        entries.push_back({text, (LPARAM)SendMessageA(list, CB_GETITEMDATA, (WPARAM)i, 0)});
    }
    return entries;
}

// The floor of a fill: its entries put into the same combo box again by the
// messages the fill sends, in the same order, with their labels made beforehand.
double InsertEntries(HWND list, const std::vector<ListedEntry>& entries, LRESULT selected)
{
    const WPARAM count = (WPARAM)entries.size();
    double start = NowMs();
    SendMessageA(list, CB_INITSTORAGE, count, (LPARAM)count * 24);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (size_t i = 0; i < entries.size(); i++) {
        LRESULT index = SendMessageA(list, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)entries[i].label.c_str());
        SendMessageA(list, CB_SETITEMDATA, (WPARAM)index, entries[i].key);
        if ((LRESULT)i == selected)
            SendMessageA(list, CB_SETCURSEL, (WPARAM)index, 0);
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    return NowMs() - start;
}

// The fill from the modes in g_modes, against its floor in every round (the two in
// turn, ABBA); what names them. limitMs 0: no target for the time; limitRatio 0: none
// for the median of the round-by-round ratios fill / floor.
void BenchFill(const char* what, int rounds, double limitMs, double limitRatio)
{
    const int count = (int)g_modes.size();
    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);
    std::vector<double> times, floors, ratios;
    std::vector<ListedEntry> entries;
    LRESULT selected = CB_ERR;
    double begun = NowMs();
    // A slow fill stops after three rounds once some seconds have gone.
    for (int round = 0; round < rounds && (round < 3 || NowMs() - begun < 8000.0); round++) {
        double fill = 0.0, floor = 0.0;
        for (int turn = 0; turn < 2; turn++) {
            SendMessageA(list, CB_RESETCONTENT, 0, 0);
            if ((turn == 0) == (round % 2 == 0)) {
                g_settings.width = 1920;  // configured, and among the modes with duplicates
                g_settings.height = 1080;
                double start = NowMs();
                FillResolutionList();
                fill = NowMs() - start;
                if (entries.empty()) {
                    entries = ReadEntries(list);
                    selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
                }
            } else {
                floor = InsertEntries(list, entries, selected);  // the entries of the first fill
            }
        }
        times.push_back(fill);
        floors.push_back(floor);
        ratios.push_back(fill / floor);
    }
    double median = Median(times), ratio = Median(ratios);
    char target[64] = "";
    if (limitMs > 0.0)
        _snprintf(target, sizeof target, "  (target < %.0f ms: %s)", limitMs, Verdict(median < limitMs));
    if (limitRatio > 0.0)
        _snprintf(target, sizeof target, "  (target ratio <= %.2f: %s)", limitRatio, Verdict(ratio <= limitRatio));
    PrintLine("fill resolution list  %6d %-14s %8.3f ms  (%4.2f us a mode, %6d entries, %2d rounds)"
              "  floor %8.3f ms, ratio %5.3f%s",
              count, what, median, 1000.0 * median / count, (int)entries.size(), (int)times.size(), Median(floors),
              ratio, target);
}

// What one combo box message costs here, by the control's number and by its
// handle: under Wine looking a control up by its number asks the server, so the
// fill sends its messages to the handle.
void BenchListMessage()
{
    const int kCalls = 5000;
    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);
    std::vector<double> byNumber, byHandle;
    for (int round = 0; round < 7; round++) {
        double start = NowMs();
        for (int i = 0; i < kCalls; i++)
            SendToList(IDC_RESLIST, CB_GETITEMDATA, (WPARAM)(i % 8));
        double middle = NowMs();
        for (int i = 0; i < kCalls; i++)
            SendMessageA(list, CB_GETITEMDATA, (WPARAM)(i % 8), 0);
        double end = NowMs();
        byNumber.push_back((middle - start) / kCalls);
        byHandle.push_back((end - middle) / kCalls);
    }
    PrintLine("  one CB_GETITEMDATA: SendDlgItemMessageA %7.3f us, SendMessageA to the handle %7.3f us",
              1000.0 * Median(byNumber), 1000.0 * Median(byHandle));
}

// Where a fill's time goes, an entry at a time: its label, the two messages that
// make the entry, and a message that does nothing but ask (the combo box passes it
// on to its list, as it does the other two). 10,000 entries, redrawing off.
void BenchEntrySteps()
{
    const int kEntries = 10000;
    HWND list = GetDlgItem(g_dialog, IDC_RESLIST);
    std::vector<double> label, insert, data, ask;
    char text[kResolutionLabelSize];
    for (int round = 0; round < 7; round++) {
        SendMessageA(list, CB_RESETCONTENT, 0, 0);
        SendMessageA(list, CB_INITSTORAGE, kEntries, kEntries * 24);
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        double t0 = NowMs();
        for (int i = 0; i < kEntries; i++)
            FormatResolutionLabel(text, 640 + i % 2000, 480 + i / 2000);
        double t1 = NowMs();
        for (int i = 0; i < kEntries; i++)
            SendMessageA(list, CB_INSERTSTRING, (WPARAM)-1, (LPARAM)text);
        double t2 = NowMs();
        for (int i = 0; i < kEntries; i++)
            SendMessageA(list, CB_SETITEMDATA, (WPARAM)i, (LPARAM)i);
        double t3 = NowMs();
        for (int i = 0; i < kEntries; i++)
            SendMessageA(list, CB_GETCOUNT, 0, 0);
        double t4 = NowMs();
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        label.push_back(t1 - t0);
        insert.push_back(t2 - t1);
        data.push_back(t3 - t2);
        ask.push_back(t4 - t3);
    }
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    PrintLine("  an entry: label %5.3f us, CB_INSERTSTRING %5.3f us, CB_SETITEMDATA %5.3f us; CB_GETCOUNT %5.3f us",
              1000.0 * Median(label) / kEntries, 1000.0 * Median(insert) / kEntries,
              1000.0 * Median(data) / kEntries, 1000.0 * Median(ask) / kEntries);
}

void BenchLoad(int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; round++) {
        SendToList(IDC_STATUS, LB_RESETCONTENT);
        double start = NowMs();
        LoadSettings();
        times.push_back(NowMs() - start);
    }
    PrintLine("read patch.cfg   (LoadSettings)  %8.3f ms", Median(times));
}

void BenchSave(int rounds)
{
    std::vector<double> times;
    bool ok = true;
    for (int round = 0; round < rounds; round++) {
        SendToList(IDC_STATUS, LB_RESETCONTENT);
        double start = NowMs();
        ok = SaveSettings() && ok;
        times.push_back(NowMs() - start);
    }
    PrintLine("write patch.cfg  (SaveSettings)  %8.3f ms%s", Median(times), ok ? "" : "  (a save FAILED)");

    // The same lines without the flush to disk and the rename, to show what those cost.
    times.clear();
    for (int round = 0; round < rounds; round++) {
        double start = NowMs();
        FILE* file = fopen("plain.cfg", "w");
        if (file) {
            WriteSettingsTo(file, &g_settings);
            fclose(file);
        }
        times.push_back(NowMs() - start);
    }
    PrintLine("  the same lines, plain fopen/fprintf/fclose  %8.3f ms", Median(times));
}

// --- A patch.cfg of 200 MB ---------------------------------------------------

const unsigned kLargeConfigBytes = 200u * 1000 * 1000;

// Writes patch.cfg of kLargeConfigBytes: first, then piece over and over, cut where
// the size is reached, then last.
bool WriteLargeConfig(const std::string& first, const std::string& piece, const std::string& last)
{
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += piece;
    FILE* file = fopen("patch.cfg", "wb");
    if (!file)
        return false;
    bool ok = fwrite(first.data(), 1, first.size(), file) == first.size();
    for (unsigned written = (unsigned)first.size(); ok && written < kLargeConfigBytes;) {
        size_t n = chunk.size() < kLargeConfigBytes - written ? chunk.size() : kLargeConfigBytes - written;
        ok = fwrite(chunk.data(), 1, n, file) == n;
        written += (unsigned)n;
    }
    ok = fwrite(last.data(), 1, last.size(), file) == last.size() && ok;
    return fclose(file) == 0 && ok;
}

// LoadSettings on that file, a few times, each beside the two floors (the three in
// turn, each round starting one later); every record must come out as expected.
void BenchLargeLoad(const char* name, const PatchSettings& expected)
{
    std::vector<double> times, splits, models, ratios;
    unsigned lines = 0;
    bool same = true, modelSame = true;
    double begun = NowMs();
    for (int round = 0; round < 6 && (round < 1 || NowMs() - begun < 10000.0); round++) {
        double load = 0.0, model = 0.0;
        for (int turn = 0; turn < 3; turn++) {
            switch ((round + turn) % 3) {
            case 0: {
                SendToList(IDC_STATUS, LB_RESETCONTENT);
                g_settings = DefaultSettings();
                double start = NowMs();
                LoadSettings();
                load = NowMs() - start;
                same = same && memcmp(&g_settings, &expected, sizeof expected) == 0;
                break;
            }
            case 1:
                splits.push_back(ReadAndSplit("patch.cfg", &lines));
                break;
            default: {
                PatchSettings settings = DefaultSettings();
                model = ModelReadSettings("patch.cfg", &settings);
                modelSame = modelSame && memcmp(&settings, &expected, sizeof expected) == 0;
                models.push_back(model);
                break;
            }
            }
        }
        times.push_back(load);
        ratios.push_back(model > 0.0 ? load / model : 0.0);
    }
    double median = Median(times);
    PrintLine("read a 200 MB patch.cfg of %-10s (LoadSettings)  %7.1f ms  (%4.2f ns a byte, %d rounds)"
              "  (target < 1000 ms: %s)%s",
              name, median, 1e6 * median / kLargeConfigBytes, (int)times.size(), Verdict(median < 1000.0),
              same ? "" : "  (WRONG SETTINGS)");
    PrintLine("  floors: read and split %6.1f ms (%u lines); the whole job, as a model, %6.1f ms: LoadSettings / "
              "model %4.2f%s",
              Median(splits), lines, Median(models), Median(ratios), modelSame ? "" : "  (the model's settings WRONG)");
}

// One line (a number, of which the first 99 bytes count), and the default file's
// lines over and over; each ends with a line that only a read to the end sees.
void BenchLargeConfig()
{
    const std::string last = "\r\nmaxfps 125\r\n";
    PatchSettings expected = DefaultSettings();
    expected.maxfps = 125;

    expected.dlrate = 2147483647;  // "dlrate 7777...", saturated
    if (WriteLargeConfig("dlrate ", std::string(4096, '7'), last))
        BenchLargeLoad("one line", expected);
    else
        PrintLine("a 200 MB patch.cfg could not be written");
    DeleteFileA("patch.cfg");

    expected.dlrate = 0;
    if (WriteLargeConfig("", kDefaultFile, last))
        BenchLargeLoad("many lines", expected);
    else
        PrintLine("a 200 MB patch.cfg could not be written");
    DeleteFileA("patch.cfg");
}

enum Step { kCreate, kCheck, kLoad, kShow, kFill, kTooltips, kIcons, kStepCount };
const char* const kStepNames[kStepCount] = {
    "create the template's dialog", "CheckInstallation", "LoadSettings", "ShowSettings",
    "FillResolutionList", "CreateTooltips", "load and set the icons",
};

// The start-up sequence of the program, step by step, each on a fresh dialog of
// the template, in the game directory with the display's own modes. The first
// round pays for what a fresh process pays once (libraries, classes); the target
// is for the median of the later rounds' sums of the dialog procedure's steps.
void BenchStartupSteps(const char* gameDir, int rounds)
{
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    if (!SetCurrentDirectoryA(gameDir)) {
        PrintLine("game directory %s not found", gameDir);
        return;
    }
    std::vector<double> times[kStepCount], work;
    double first[kStepCount], firstWork = 0.0;
    for (int round = 0; round < rounds; round++) {
        double t[kStepCount + 1];
        g_settings = DefaultSettings();
        t[0] = NowMs();
        HWND dialog = CreateTemplateDialog();
        g_dialog = dialog;
        t[1] = NowMs();
        CheckInstallation();
        t[2] = NowMs();
        LoadSettings();
        t[3] = NowMs();
        ShowSettings(dialog);
        t[4] = NowMs();
        FillResolutionList();
        t[5] = NowMs();
        CreateTooltips();
        t[6] = NowMs();
        SetWindowIcons(dialog);
        t[7] = NowMs();
        for (int step = 0; step < kStepCount; step++) {
            if (round == 0)
                first[step] = t[step + 1] - t[step];
            else
                times[step].push_back(t[step + 1] - t[step]);
        }
        if (round == 0)
            firstWork = t[kStepCount] - t[kCheck];
        else
            work.push_back(t[kStepCount] - t[kCheck]);
        FreeWindowIcons(dialog);  // as the program's dialog does when it goes
        DestroyWindow(dialog);
        PumpMessages();
    }
    for (int step = 0; step < kStepCount; step++)
        PrintLine("  %-30s first %7.3f ms  again %7.3f ms", kStepNames[step], first[step], Median(times[step]));
    double again = Median(work);
    PrintLine("  %-30s first %7.3f ms  again %7.3f ms  (target again <= 20 ms: %s)", "WM_INITDIALOG's work",
              firstWork, again, Verdict(again <= 20.0));
    g_dialog = NULL;
    SetCurrentDirectoryA(previous);
}

}  // namespace

int main(int argc, char** argv)
{
    g_instance = GetModuleHandleA(NULL);  // the icons come from this program's resources
    if (argc > 1) {
        PrintLine("start-up steps in the game directory (the dialog procedure's work, then the template):");
        BenchStartupSteps(argv[1], 21);
    }

    HWND dialog = CreateTemplateDialog();
    if (!dialog) {
        PrintLine("The dialog template did not open (error %lu).", GetLastError());
        return 1;
    }
    g_dialog = dialog;

    g_enumDisplayModes = EnumBenchModes;
    MakeModes(100);
    BenchFill("modes", 51, 0.0, 0.0);
    MakeModes(1000);
    BenchFill("modes", 41, 2.0, 0.0);
    MakeModes(10000);
    BenchFill("modes", 41, 3.0, 0.0);
    MakeDistinctSizes(10000);
    BenchFill("distinct sizes", 41, 0.0, 1.3);
    MakeDistinctSizes(100000);
    BenchFill("distinct sizes", 11, 0.0, 1.3);
    BenchEntrySteps();
    BenchListMessage();

    {
        ScopedGameDir game("bench");
        g_settings = DefaultSettings();
        g_settings.width = 1920;
        g_settings.height = 1080;
        g_settings.maxfps = 125;
        if (!SaveSettings())
            PrintLine("patch.cfg could not be written in %s", game.path().c_str());
        BenchLoad(2000);
        BenchSave(200);
        BenchLargeConfig();
    }
    DestroyWindow(dialog);
    return 0;
}
