// The tooltips of the real main dialog, read back from the tooltip window in this process.
#include "core/status.h"
#include "app/main_dialog.h"
#include "app/tooltips.h"
#include "res/resource.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

const int kExpectedCount = sizeof kExpectedTips / sizeof kExpectedTips[0];

// The text the tooltip holds for one registered tool. Wine's TTM_GETTEXTA
// stops after 79 characters whatever the buffer, so the wide form is read.
std::string ToolText(HWND tooltip, const TOOLINFOA& tool)
{
    WCHAR wide[512] = L"";
    TOOLINFOW query = {};
    query.cbSize = sizeof query;
    query.uFlags = tool.uFlags;
    query.hwnd = tool.hwnd;
    query.uId = tool.uId;
    query.lpszText = wide;
    SendMessageW(tooltip, TTM_GETTEXTW, sizeof wide / sizeof wide[0], (LPARAM)&query);
    char text[512] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
    return text;
}

// True when the tooltip has a tool for this window of the dialog.
bool HasTool(HWND tooltip, HWND dialog, HWND control)
{
    TOOLINFOA tool = {};
    tool.cbSize = 48;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = dialog;
    tool.uId = (UINT_PTR)control;
    return SendMessageA(tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&tool) != 0;
}

// The real dialog, created modelessly with the program's own procedure in an
// empty game directory.
class TooltipDialogTest : public ::testing::Test {
protected:
    TooltipDialogTest() : dir_("tooltips") {}

    void SetUp() override
    {
        g_instance = GetModuleHandleA(NULL);
        g_tooltip = NULL;
        dialog_ = CreateTemplateDialog(MainDlgProc);
        ASSERT_TRUE(dialog_ != NULL) << "the main dialog was not created, error " << GetLastError();
    }

    void TearDown() override
    {
        if (dialog_)
            DestroyWindow(dialog_);
        PumpMessages();
    }

    ScopedGameDir dir_;
    HWND dialog_ = NULL;
};

TEST_F(TooltipDialogTest, TooltipWindow)
{
    ASSERT_TRUE(g_tooltip != NULL) << "no tooltip window was created";
    EXPECT_TRUE(IsWindow(g_tooltip));
    EXPECT_EQ("tooltips_class32", ClassOf(g_tooltip));
    EXPECT_EQ(dialog_, GetWindow(g_tooltip, GW_OWNER)) << "the dialog must own the tooltip window";
    LONG style = GetWindowLongA(g_tooltip, GWL_STYLE);
    EXPECT_EQ((LONG)(TTS_ALWAYSTIP | TTS_NOPREFIX), style & (TTS_ALWAYSTIP | TTS_NOPREFIX))
        << "style 0x" << std::hex << style;
    EXPECT_EQ(0, style & WS_CHILD) << "style 0x" << std::hex << style;
    EXPECT_EQ(250, SendMessageA(g_tooltip, TTM_GETMAXTIPWIDTH, 0, 0));
    EXPECT_EQ(10000, SendMessageA(g_tooltip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0));
}

// Every registered tool, in order: control, flags, owner window, rectangle and text.
TEST_F(TooltipDialogTest, RegisteredTools)
{
    ASSERT_TRUE(g_tooltip != NULL);
    ASSERT_EQ(kExpectedCount, SendMessageA(g_tooltip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < kExpectedCount; i++) {
        SCOPED_TRACE(testing::Message() << "tool " << i << ", control " << kExpectedTips[i].control);
        TOOLINFOA tool = {};
        tool.cbSize = 48;
        ASSERT_TRUE(SendMessageA(g_tooltip, TTM_ENUMTOOLSA, i, (LPARAM)&tool));
        HWND control = GetDlgItem(dialog_, kExpectedTips[i].control);
        ASSERT_TRUE(control != NULL);
        EXPECT_EQ((UINT_PTR)control, tool.uId);
        EXPECT_EQ(dialog_, tool.hwnd);
        EXPECT_EQ((UINT)(TTF_IDISHWND | TTF_SUBCLASS), tool.uFlags)
            << "flags 0x" << std::hex << tool.uFlags;
        EXPECT_EQ(0, tool.rect.left | tool.rect.top | tool.rect.right | tool.rect.bottom);
        EXPECT_TRUE(tool.hinst == NULL);
        EXPECT_EQ(0, tool.lParam);
        EXPECT_EQ(kExpectedTips[i].text, ToolText(g_tooltip, tool));
    }
}

// Only the options and Apply have descriptions: walk every child of the dialog.
TEST_F(TooltipDialogTest, ControlsWithoutTools)
{
    ASSERT_TRUE(g_tooltip != NULL);
    std::map<std::string, int> untipped;  // window class -> controls without a tool
    int tipped = 0;
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(child);
        bool wanted = false;
        for (int i = 0; i < kExpectedCount; i++)
            wanted = wanted || kExpectedTips[i].control == id;
        EXPECT_EQ(wanted, HasTool(g_tooltip, dialog_, child))
            << "control " << id << " of class " << ClassOf(child);
        if (wanted)
            tipped++;
        else
            untipped[ClassOf(child)]++;
    }
    EXPECT_EQ(kExpectedCount, tipped);
    // The status list, the group box, the seven static texts and the link.
    std::map<std::string, int> expected = {{"ListBox", 1}, {"Button", 1}, {"Static", 7}, {"SysLink", 1}};
    EXPECT_EQ(expected, untipped);
    EXPECT_FALSE(HasTool(g_tooltip, dialog_, dialog_)) << "the dialog itself has no description";
}

BOOL CALLBACK CountTooltip(HWND window, LPARAM count)
{
    if (ClassOf(window) == "tooltips_class32")
        ++*(int*)count;
    return TRUE;
}

// Tooltip windows of this thread; they are top-level windows.
int CountThreadTooltips()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountTooltip, (LPARAM)&count);
    return count;
}

// Refuses the creation of tooltip windows on this thread, through the
// platform's own computer-based-training hook.
LRESULT CALLBACK RefuseTooltips(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && ClassOf((HWND)wParam) == "tooltips_class32")
        return 1;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// Without a tooltip window the dialog still opens, finishes its start-up and applies.
TEST(TooltipFailure, DialogWorksWithoutTooltipWindow)
{
    ScopedGameDir dir("notips");
    g_instance = GetModuleHandleA(NULL);
    g_tooltip = (HWND)1;  // whatever an earlier dialog left
    HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseTooltips, NULL, GetCurrentThreadId());
    ASSERT_TRUE(hook != NULL) << "error " << GetLastError();
    HWND dialog = CreateTemplateDialog(MainDlgProc);
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(dialog != NULL) << "the main dialog was not created, error " << GetLastError();

    EXPECT_TRUE(g_tooltip == NULL) << "g_tooltip " << g_tooltip;
    EXPECT_EQ(0, CountThreadTooltips()) << "a tooltip window exists after all";
    // Start-up went on after the failed step: the icons are set.
    EXPECT_TRUE(SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0) != 0);
    EXPECT_TRUE(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0) != 0);
    // The dialog still works: Apply writes the file and reports it.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDC_APPLY));
    PumpMessages();
    std::string written;
    EXPECT_TRUE(ReadBytes(dir.File("patch.cfg"), &written)) << "Apply wrote no patch.cfg";
    EXPECT_FALSE(written.empty());
    Lines lines = StatusLines(dialog);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kConfigWritten, lines.back());
    DestroyWindow(dialog);
    PumpMessages();
}

}  // namespace
