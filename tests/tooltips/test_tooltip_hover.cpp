// The built program's tooltips seen from outside: the pointer rests on a control
// and the tip window of the program shows the control's description.
#include "res/resource.h"
#include "tests/e2e/remote.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <utility>

namespace {

std::string g_program;  // the built program, as a Windows path

// The description that the program registers for a control.
const char* TipText(int control)
{
    for (const ExpectedTip& tip : kExpectedTips) {
        if (tip.control == control)
            return tip.text;
    }
    ADD_FAILURE() << "no description for control " << control;
    return "";
}

DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// Text of a tip window of the program; the W form converts on the way.
std::string TipText(HWND window)
{
    WCHAR wide[1024] = L"";
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof wide / sizeof wide[0], (LPARAM)wide,
                             SMTO_ABORTIFHUNG, 2000, &length))
        return "(no answer)";
    char text[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
    return text;
}

struct WindowSearch {
    DWORD process;
    const char* className;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam)
{
    WindowSearch* search = (WindowSearch*)lParam;
    if (ProcessOf(window) != search->process || ClassOf(window) != search->className
        || (search->visibleOnly && !IsWindowVisible(window)))
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindProcessWindow(DWORD process, const char* className, bool visibleOnly)
{
    WindowSearch search = {process, className, visibleOnly, NULL};
    EnumWindows(MatchWindow, (LPARAM)&search);
    return search.found;
}

HWND ShownTipWindow(DWORD process)
{
    return FindProcessWindow(process, "tooltips_class32", true);
}

// The description the program shows now, or "" while no tip with text is visible.
std::string ShownTip(DWORD process)
{
    HWND tip = ShownTipWindow(process);
    return tip ? TipText(tip) : "";
}

// Waits up to timeoutMs for a visible tip with text and returns its text.
std::string WaitForTip(DWORD process, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    std::string text;
    while ((text = ShownTip(process)).empty() && GetTickCount() - start < timeoutMs)
        Sleep(50);
    return text;
}

bool WaitForNoTip(DWORD process, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!ShownTip(process).empty()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(50);
    }
    return true;
}

BOOL CALLBACK DescribeTip(HWND window, LPARAM lParam)
{
    std::pair<DWORD, std::string*>* report = (std::pair<DWORD, std::string*>*)lParam;
    if (ProcessOf(window) != report->first || ClassOf(window) != "tooltips_class32")
        return TRUE;
    RECT rect = {};
    GetWindowRect(window, &rect);
    char line[256];
    _snprintf(line, sizeof line, "; tip window %s at %ld,%ld-%ld,%ld", IsWindowVisible(window) ? "shown" : "hidden",
              rect.left, rect.top, rect.right, rect.bottom);
    line[sizeof line - 1] = '\0';
    *report->second += line;
    return TRUE;
}

// What lies under the pointer and what the program's tip windows do, for failure messages.
std::string PointerReport(DWORD process)
{
    POINT cursor = {};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    char line[256];
    _snprintf(line, sizeof line, "pointer at %ld,%ld on a %s window (control %d) of %s", cursor.x, cursor.y,
              ClassOf(under).c_str(), GetDlgCtrlID(under),
              ProcessOf(under) == process ? "the program" : "another process");
    line[sizeof line - 1] = '\0';
    std::string report = line;
    std::pair<DWORD, std::string*> search(process, &report);
    EnumWindows(DescribeTip, (LPARAM)&search);
    return report;
}

POINT CentreOf(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    return centre;
}

// The program started in an empty game directory, with its dialog found.
class TooltipHoverTest : public ::testing::Test {
protected:
    TooltipHoverTest() : dir_("hover") {}

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(StartRemote(g_program, dir_.path(), 20000, &app_, &error)) << error;
        dialog_ = app_.dialog;
        // On top, and to the right of where other runs of the program open theirs:
        // only the status list and the group box's left edge could be covered.
        SetWindowPos(dialog_, HWND_TOP, 800, 80, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        // The pointer moves only once the program has handled the move.
        DWORD_PTR ignored;
        SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        Rest(Away());
    }

    void TearDown() override
    {
        if (other_)
            DestroyWindow(other_);
        if (!app_.process.hProcess)
            return;
        PostMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
        DWORD code = 1;
        EXPECT_TRUE(WaitForRemoteExit(&app_, 10000, &code)) << "the program did not end after IDCANCEL";
        EXPECT_EQ(0u, code);
        StopRemote(&app_, 0);
    }

    // A point on no window of the program: the screen's bottom right corner.
    static POINT Away()
    {
        POINT point = {GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2};
        return point;
    }

    // Puts the pointer on a window of the dialog, after checking nothing covers it there.
    void RestOn(HWND window)
    {
        ASSERT_TRUE(window != NULL);
        POINT point = CentreOf(window);
        // Seen from another process the group box hides the controls inside it,
        // so only the top-level window is compared.
        HWND under = GetAncestor(WindowFromPoint(point), GA_ROOT);
        ASSERT_TRUE(under == dialog_)
            << "at " << point.x << "," << point.y << " lies a " << ClassOf(under) << " window";
        Rest(point);
    }

    static void Rest(POINT point) { SetCursorPos(point.x, point.y); }

    // Rests the pointer on a control and waits up to 10 s for a tip. In busy
    // parallel runs the first motion after start-up was now and then lost, and a
    // tip waits for the next one: after 3 s the pointer is nudged by a pixel, as
    // a hand would, and a note says so.
    std::string TipOn(HWND window)
    {
        RestOn(window);
        if (HasFatalFailure())
            return "";
        std::string text = WaitForTip(Process(), 3000);
        if (!text.empty())
            return text;
        printf("note: no tip after 3 s at %s, nudging the pointer\n", PointerReport(Process()).c_str());
        POINT point = CentreOf(window);
        point.x++;
        Rest(point);
        return WaitForTip(Process(), 7000);
    }

    // Size of the tip window while it shows the description of a control.
    SIZE TipSizeOn(HWND window, const char* expected)
    {
        SIZE size = {0, 0};
        std::string text = TipOn(window);
        EXPECT_EQ(expected, text) << PointerReport(Process());
        RECT rect = {};
        if (text == expected && GetWindowRect(ShownTipWindow(Process()), &rect)) {
            size.cx = rect.right - rect.left;
            size.cy = rect.bottom - rect.top;
        }
        return size;
    }

    DWORD Process() const { return app_.process.dwProcessId; }
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }
    HWND Label(const char* text) const { return FindWindowExA(dialog_, NULL, "Static", text); }

    ScopedGameDir dir_;
    RemoteApp app_ = {};
    HWND dialog_ = NULL;
    HWND other_ = NULL;  // a window of this test that holds the foreground
};

// The description belongs to the edit; its label shows none.
TEST_F(TooltipHoverTest, EditHasTipLabelHasNone)
{
    EXPECT_EQ(TipText(IDC_MAXFPS), TipOn(Control(IDC_MAXFPS))) << PointerReport(Process());
    if (HasFatalFailure())
        return;

    Rest(Away());
    ASSERT_TRUE(WaitForNoTip(Process(), 10000)) << "the tip stayed: " << ShownTip(Process());
    ASSERT_NO_FATAL_FAILURE(RestOn(Label("Maximum FPS:")));
    EXPECT_EQ("", WaitForTip(Process(), 2000)) << "a tip came up on the label";
}

// A window of this test program that takes the foreground from the dialog. It asks
// again every half second, for up to 10 s: under load the switch through the X
// server takes a while, and the dialog's own activation at start-up can still come
// in after the first request. A window of another test on the same display may
// take the foreground meanwhile, which serves as well: the dialog must not have it.
HWND TakeForeground()
{
    HWND window = CreateWindowExA(0, "Static", "elsewhere", WS_POPUP | WS_BORDER | WS_VISIBLE, 0,
                                  GetSystemMetrics(SM_CYSCREEN) - 120, 100, 100, NULL, NULL, NULL, NULL);
    DWORD begun = GetTickCount(), asked = begun - 500;
    while (GetForegroundWindow() != window && GetTickCount() - begun < 10000) {
        if (GetTickCount() - asked >= 500) {
            SetForegroundWindow(window);
            asked = GetTickCount();
        }
        PumpMessages();
        Sleep(20);
    }
    return window;
}

// The descriptions are shown even while another program is active.
TEST_F(TooltipHoverTest, TipWhileDialogInactive)
{
    other_ = TakeForeground();
    ASSERT_NE(dialog_, GetForegroundWindow()) << "the dialog kept the foreground from the test's window";
    EXPECT_EQ(TipText(IDC_MAXFPS), TipOn(Control(IDC_MAXFPS))) << PointerReport(Process());
    EXPECT_NE(dialog_, GetForegroundWindow()) << "resting the pointer activated the dialog";
}

// The longest description wraps at the maximum tip width onto several lines;
// a short one stays on one line.
TEST_F(TooltipHoverTest, LongDescriptionWraps)
{
    SIZE oneLine = TipSizeOn(Control(IDC_APPLY), TipText(IDC_APPLY));
    Rest(Away());
    ASSERT_TRUE(WaitForNoTip(Process(), 10000)) << "the tip stayed: " << ShownTip(Process());
    SIZE wrapped = TipSizeOn(Control(IDC_ENABLE), TipText(IDC_ENABLE));

    ASSERT_GT(oneLine.cy, 0);
    ASSERT_GT(wrapped.cy, 0);
    // 250 pixels of text plus the tip's own margins and border.
    EXPECT_LE(wrapped.cx, 250 + 20) << "the description ran " << wrapped.cx << " pixels wide";
    EXPECT_GE(wrapped.cy, 2 * oneLine.cy) << "one line is " << oneLine.cy << " pixels high, the wrapped tip "
                                          << wrapped.cy;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!ResolveProgramArgument(argc, argv, &g_program))
        return 2;
    return RUN_ALL_TESTS();
}
