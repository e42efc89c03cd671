// The real main dialog in this process: start-up, the read-me and the link, Enter and Apply.
#include "core/status.h"
#include "app/main_dialog.h"
#include "res/resource.h"
#include "app/shell.h"
#include "settings/settings.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <commctrl.h>
#include <gtest/gtest.h>

// What the shell would have been asked to open, and by which window.
struct ShellCall {
    HWND owner;
    std::wstring target;
};
static std::vector<ShellCall> g_opened;

static void RecordShellOpen(HWND owner, const WCHAR* target)
{
    g_opened.push_back({owner, target});
}

static std::vector<std::wstring> OpenedTargets()
{
    std::vector<std::wstring> targets;
    for (const ShellCall& call : g_opened)
        targets.push_back(call.target);
    return targets;
}

// The dialog window is subclassed so a test can see which commands and
// notifications really reached it; the dialog procedure stays MainDlgProc.
static WNDPROC g_dialogWindowProc;
static std::vector<WORD> g_commands;
static std::vector<UINT> g_notifications;

static LRESULT CALLBACK LoggingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back(LOWORD(wParam));
    if (message == WM_NOTIFY)
        g_notifications.push_back(((const NMHDR*)lParam)->code);
    return CallWindowProcA(g_dialogWindowProc, window, message, wParam, lParam);
}

// Keys go through the dialog manager, as in the program's modal loop.
static void PumpDialogMessages(HWND dialog)
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageA(dialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static void PostKey(HWND target, WORD key)
{
    LPARAM scan = (LPARAM)MapVirtualKeyA(key, 0) << 16;
    PostMessageA(target, WM_KEYDOWN, key, scan | 1);
    PostMessageA(target, WM_KEYUP, key, scan | 1 | (1u << 30) | (1u << 31));
}

// A fresh game directory, the default settings, the shell calls recorded, and
// the real template run modelessly by the real MainDlgProc.
class MainDialogTest : public ::testing::Test {
protected:
    MainDialogTest() : dir_("app")
    {
        g_instance = GetModuleHandleA(NULL);
        g_settings = DefaultSettings();
        g_opened.clear();
        g_commands.clear();
        g_notifications.clear();
        g_shellOpen = RecordShellOpen;
        dialog_ = CreateTemplateDialog(MainDlgProc);
        if (dialog_)
            g_dialogWindowProc = (WNDPROC)SetWindowLongPtrA(dialog_, GWLP_WNDPROC,
                                                            (LONG_PTR)LoggingWindowProc);
    }
    ~MainDialogTest()
    {
        if (dialog_)
            DestroyWindow(dialog_);
        PumpMessages();
        g_shellOpen = ShellOpen;
    }
    void SetUp() override { ASSERT_TRUE(dialog_ != NULL) << "dialog not created, error " << GetLastError(); }

    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    std::string Text(int id) const
    {
        char text[64] = "";
        GetDlgItemTextA(dialog_, id, text, sizeof text);
        return text;
    }

    ScopedGameDir dir_;
    HWND dialog_;
};

// ---- Start-up ---------------------------------------------------------------

TEST_F(MainDialogTest, StartUpInEmptyDirectoryShowsDefaultsAndNoConfigLine)
{
    EXPECT_EQ(dialog_, g_dialog);

    // Only the installation check speaks: the missing patch.cfg posts nothing.
    EXPECT_EQ(kEmptyDirectoryLines, StatusLines(dialog_));
    EXPECT_FALSE(Exists("patch.cfg")) << "start-up must not write the settings file";

    static const struct {
        int id;
        UINT state;
    } kChecks[] = {
        { IDC_ENABLE, BST_CHECKED },          { IDC_SETRES, BST_UNCHECKED },
        { IDC_NATIVEFS, BST_CHECKED },        { IDC_AUTOFOV, BST_CHECKED },
        { IDC_SHOWGUN, BST_UNCHECKED },       { IDC_CONSOLENOBACK, BST_UNCHECKED },
        { IDC_MENUDARKEN, BST_CHECKED },      { IDC_DLMAIN, BST_CHECKED },
    };
    for (const auto& check : kChecks)
        EXPECT_EQ(check.state, IsDlgButtonChecked(dialog_, check.id)) << "check box " << check.id;

    static const struct {
        int id;
        const char* text;
    } kEdits[] = {
        { IDC_MAXFPS, "90" },   { IDC_CONSOLEWIDTH, "126" }, { IDC_CONSOLEOVERLAY, "4" },
        { IDC_CHATLINES, "8" }, { IDC_DLRATE, "0" },
    };
    for (const auto& edit : kEdits)
        EXPECT_EQ(edit.text, Text(edit.id)) << "edit " << edit.id;
}

// Each new status line is scrolled into view: the list's last full page shows,
// the newest line at the bottom. The template's list is 26 dialog units high,
// three whole lines of the dialog's font (measured under Wine: 45 pixels, lines
// of 15), so the three lines of an empty directory fit; each save adds one more
// until the list must scroll.
TEST_F(MainDialogTest, NewestStatusLineIsScrolledIntoView)
{
    HWND status = Item(IDC_STATUS);
    RECT client;
    ASSERT_TRUE(GetClientRect(status, &client));
    LRESULT itemHeight = SendMessageA(status, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_GT(itemHeight, 0);
    const LRESULT shown = (client.bottom - client.top) / itemHeight;  // whole lines
    printf("[ measured ] the status list shows %ld lines (%ld pixels, lines of %ld)\n", (long)shown,
           (long)(client.bottom - client.top), (long)itemHeight);
    ASSERT_GE(shown, 1);

    ASSERT_EQ(3, SendMessageA(status, LB_GETCOUNT, 0, 0));
    for (LRESULT count = 3;; count++) {
        LRESULT lastPage = count > shown ? count - shown : 0;
        EXPECT_EQ(lastPage, SendMessageA(status, LB_GETTOPINDEX, 0, 0)) << count << " lines, " << shown
                                                                        << " shown";
        if (count > shown + 1)
            break;  // scrolled twice
        SendMessageA(Item(IDC_APPLY), BM_CLICK, 0, 0);
        PumpMessages();
        ASSERT_EQ(count + 1, SendMessageA(status, LB_GETCOUNT, 0, 0));
    }
}

TEST_F(MainDialogTest, StartUpFocusesSetResolutionAndSetsBothIcons)
{
    // Another process that opens a window meanwhile takes the activation away;
    // the dialog manager keeps the focus it chose and gives it back on return.
    if (GetActiveWindow() != dialog_)
        SetActiveWindow(dialog_);
    EXPECT_EQ(Item(IDC_SETRES), GetFocus()) << "focus on control " << GetDlgCtrlID(GetFocus());

    static const struct {
        WPARAM which;
        int size;
    } kIcons[] = {
        { ICON_SMALL, GetSystemMetrics(SM_CXSMICON) },
        { ICON_BIG, 32 },  // the icon's own size
    };
    for (const auto& expected : kIcons) {
        HICON icon = (HICON)SendMessageA(dialog_, WM_GETICON, expected.which, 0);
        ASSERT_TRUE(icon != NULL) << "no icon of kind " << expected.which;
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP mask;
        GetObjectA(info.hbmMask, sizeof mask, &mask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_EQ(expected.size, mask.bmWidth) << "icon of kind " << expected.which;
    }
}

// The icons were loaded for this dialog alone: they go with it.
TEST_F(MainDialogTest, ClosingDestroysBothIcons)
{
    const HICON icons[] = { (HICON)SendMessageA(dialog_, WM_GETICON, ICON_SMALL, 0),
                            (HICON)SendMessageA(dialog_, WM_GETICON, ICON_BIG, 0) };
    DestroyWindow(dialog_);
    dialog_ = NULL;
    for (HICON icon : icons) {
        ASSERT_TRUE(icon != NULL);
        ICONINFO info;
        EXPECT_FALSE(GetIconInfo(icon, &info)) << "icon " << icon << " outlived the dialog";
    }
}

// ---- The read-me: the context-help system command ---------------------------

TEST_F(MainDialogTest, ContextHelpOpensTheReadMeInsteadOfHelpMode)
{
    SendMessageA(dialog_, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    PumpMessages();
    EXPECT_EQ(std::vector<std::wstring>{L"patch.txt"}, OpenedTargets());
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(dialog_, g_opened[0].owner);
    // The dialog manager's own help mode would hold the mouse.
    EXPECT_TRUE(GetCapture() == NULL) << "the mouse is captured by window " << GetCapture();
    EXPECT_TRUE(IsWindow(dialog_));

    // Called directly, so that no default handling runs for the other commands.
    static const struct {
        WPARAM command;
        INT_PTR result;
        const wchar_t* opened;
    } kCommands[] = {
        { SC_CONTEXTHELP, TRUE, L"patch.txt" },
        { SC_CONTEXTHELP | 2, FALSE, NULL },  // the low bits are part of the command
        { SC_CLOSE, FALSE, NULL },
        { SC_MINIMIZE, FALSE, NULL },
    };
    for (const auto& row : kCommands) {
        g_opened.clear();
        EXPECT_EQ(row.result, MainDlgProc(dialog_, WM_SYSCOMMAND, row.command, 0))
            << "system command 0x" << std::hex << row.command;
        std::vector<std::wstring> expected;
        if (row.opened)
            expected.push_back(row.opened);
        EXPECT_EQ(expected, OpenedTargets()) << "system command 0x" << std::hex << row.command;
    }
}

TEST_F(MainDialogTest, HelpKeyAndHelpMessageOpenNothing)
{
    PostKey(GetFocus() ? GetFocus() : dialog_, VK_F1);
    PumpDialogMessages(dialog_);
    HELPINFO help = { sizeof help, HELPINFO_WINDOW, IDC_MAXFPS, Item(IDC_MAXFPS), 0, { 0, 0 } };
    SendMessageA(dialog_, WM_HELP, 0, (LPARAM)&help);
    PumpMessages();
    EXPECT_EQ(std::vector<std::wstring>{}, OpenedTargets());
    EXPECT_TRUE(IsWindow(dialog_));
}

// ---- The web link -----------------------------------------------------------

// A point in the middle row of the link control's client area that is on its
// anchor text (onText) or beside it; false if there is none.
static bool FindPointOnLink(HWND link, bool onText, POINT* point)
{
    RECT client;
    GetClientRect(link, &client);
    for (int x = 1; x < client.right - 1; x++) {
        LHITTESTINFO hit = {};
        hit.pt.x = onText ? x : client.right - 1 - x;
        hit.pt.y = client.bottom / 2;
        if ((SendMessageA(link, LM_HITTEST, 0, (LPARAM)&hit) != 0) == onText) {
            *point = hit.pt;
            return true;
        }
    }
    return false;
}

static void ClickAt(HWND window, POINT point)
{
    LPARAM at = MAKELPARAM(point.x, point.y);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(window, WM_LBUTTONUP, 0, at);
    PumpMessages();
}

TEST_F(MainDialogTest, ClickOnTheLinkTextOpensItsUrl)
{
    HWND link = Item(IDC_LINK);
    POINT point;
    // Beside the text the control lets the click through: nothing happens.
    if (FindPointOnLink(link, false, &point)) {
        ClickAt(link, point);
        EXPECT_EQ(std::vector<std::wstring>{}, OpenedTargets()) << "click beside the text at x " << point.x;
    }

    ASSERT_TRUE(FindPointOnLink(link, true, &point)) << "no point of the link control is on its text";
    ClickAt(link, point);
    EXPECT_EQ(std::vector<std::wstring>{L"http://zelbrin.example/"}, OpenedTargets());
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(dialog_, g_opened[0].owner);
    EXPECT_EQ(std::vector<UINT>{(UINT)NM_CLICK}, g_notifications);
}

// The link's own NM_RETURN (Enter while the link has the focus) is not acted on.
TEST_F(MainDialogTest, EnterOnTheLinkOpensNothing)
{
    HWND link = Item(IDC_LINK);
    SetFocus(link);
    ASSERT_EQ(link, GetFocus());
    SendMessageA(link, WM_KEYDOWN, VK_RETURN, (LPARAM)MapVirtualKeyA(VK_RETURN, 0) << 16 | 1);
    PumpMessages();
    EXPECT_EQ(std::vector<UINT>{(UINT)NM_RETURN}, g_notifications) << "the link sent no NM_RETURN";
    EXPECT_EQ(std::vector<std::wstring>{}, OpenedTargets());
}

// Notifications made up by the test: only an NM_CLICK whose identifier and
// window are both the link control's is opened.
TEST_F(MainDialogTest, NotificationsFromOtherSendersOpenNothing)
{
    HWND link = Item(IDC_LINK);
    HWND apply = Item(IDC_APPLY);
    static const wchar_t kUrl[] = L"http://other.example/";
    const struct {
        const char* what;
        UINT code;
        UINT_PTR idFrom;
        HWND hwndFrom;
        bool opens;
    } kCases[] = {
        { "the link's click", (UINT)NM_CLICK, IDC_LINK, link, true },
        { "a click from the Apply button", (UINT)NM_CLICK, IDC_APPLY, apply, false },
        { "the link's window with another number", (UINT)NM_CLICK, IDC_APPLY, link, false },
        { "the link's number from another window", (UINT)NM_CLICK, IDC_LINK, apply, false },
        { "the link's number from no window", (UINT)NM_CLICK, IDC_LINK, NULL, false },
        { "the link's NM_RETURN", (UINT)NM_RETURN, IDC_LINK, link, false },
    };
    for (const auto& row : kCases) {
        g_opened.clear();
        NMLINK notice = {};
        notice.hdr.code = row.code;
        notice.hdr.idFrom = row.idFrom;
        notice.hdr.hwndFrom = row.hwndFrom;
        lstrcpyW(notice.item.szUrl, kUrl);
        EXPECT_EQ(FALSE, MainDlgProc(dialog_, WM_NOTIFY, row.idFrom, (LPARAM)&notice)) << row.what;
        std::vector<std::wstring> expected;
        if (row.opens)
            expected.push_back(kUrl);
        EXPECT_EQ(expected, OpenedTargets()) << row.what;
    }
}

// ---- Enter and Apply --------------------------------------------------------

TEST_F(MainDialogTest, EnterDoesNothingWhileApplyWrites)
{
    const size_t before = StatusLines(dialog_).size();
    SetDlgItemTextA(dialog_, IDC_MAXFPS, "125");

    // Enter as the dialog manager sees it on an option, and the command it makes.
    HWND option = Item(IDC_AUTOFOV);
    SetFocus(option);
    g_commands.clear();  // the edit's change notifications
    PostKey(option, VK_RETURN);
    PumpDialogMessages(dialog_);
    SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PumpMessages();
    EXPECT_EQ((std::vector<WORD>{IDOK, IDOK}), g_commands) << "Enter did not arrive as IDOK";
    EXPECT_FALSE(Exists("patch.cfg")) << "Enter wrote the settings";
    EXPECT_EQ(before, StatusLines(dialog_).size()) << "Enter posted a status line";
    EXPECT_TRUE(IsWindow(dialog_));
    EXPECT_EQ(90, g_settings.maxfps) << "Enter collected the settings";

    // The button does write, and the dialog stays.
    SendMessageA(Item(IDC_APPLY), BM_CLICK, 0, 0);
    PumpMessages();
    std::string bytes;
    ASSERT_TRUE(ReadBytes("patch.cfg", &bytes)) << "Apply wrote no file";
    EXPECT_NE(std::string::npos, bytes.find("\r\nmaxfps 125\r\n")) << bytes;
    std::vector<std::string> lines = StatusLines(dialog_);
    EXPECT_EQ(Lines{ kConfigWritten }, Lines(lines.begin() + before, lines.end()));
    EXPECT_TRUE(IsWindow(dialog_));
}

static std::string Lower(std::string text)
{
    CharLowerBuffA(&text[0], (DWORD)text.size());
    return text;
}

// The first real shell call loads SHELL32 from the system directory: a library of
// that name in the game folder, the current directory, is never the one asked for.
// hostname.exe just prints the machine's name and ends.
TEST(ShellOpen, LoadsTheShellFromTheSystemDirectory)
{
    ScopedGameDir dir("shell");
    ASSERT_TRUE(WriteBytes("shell32.dll", "MZ not the shell\r\n"));
    ShellOpen(NULL, L"hostname.exe");
    HMODULE shell = GetModuleHandleA("shell32.dll");
    ASSERT_TRUE(shell != NULL) << "ShellOpen loaded no shell library";
    char loaded[MAX_PATH] = "";
    char system[MAX_PATH] = "";
    GetModuleFileNameA(shell, loaded, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(Lower(std::string(system) + "\\shell32.dll"), Lower(loaded));
}
