// The dialog mapping on the real template: what ShowSettings puts into the
// controls, and what CollectSettings reads back, clamps and writes back.
#include "settings/settings.h"
#include "core/status.h"
#include "res/resource.h"
#include "tests/support/settings_cases.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <limits.h>

struct Control {
    int id;
    const char* key;  // the field it shows
};

// In file order; "Set resolution:" stands for width and height.
static const Control kBoxes[] = {
    { IDC_ENABLE, "enable" },
    { IDC_SETRES, "width" },
    { IDC_NATIVEFS, "nativefs" },
    { IDC_CONSOLENOBACK, "consolenoback" },
    { IDC_MENUDARKEN, "menudarken" },
    { IDC_SHOWGUN, "showgun" },
    { IDC_AUTOFOV, "autofov" },
    { IDC_DLMAIN, "dlmain" },
};
static const Control kEdits[] = {
    { IDC_CONSOLEOVERLAY, "consoleoverlay" },
    { IDC_CONSOLEWIDTH, "consolewidth" },
    { IDC_CHATLINES, "chatlines" },
    { IDC_MAXFPS, "maxfps" },
    { IDC_DLRATE, "dlrate" },
};

static std::string EditText(HWND dialog, int id)
{
    char text[64] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// "checked: enable nativefs | consoleoverlay=4 consolewidth=126 ..."
static std::string DescribeControls(HWND dialog)
{
    std::string text = "checked:";
    for (const Control& box : kBoxes) {
        if (IsDlgButtonChecked(dialog, box.id) == BST_CHECKED)
            text += std::string(" ") + (box.id == IDC_SETRES ? "setres" : box.key);
    }
    text += " |";
    for (const Control& edit : kEdits)
        text += std::string(" ") + edit.key + "=" + EditText(dialog, edit.id);
    return text;
}

class SettingsDialogTest : public ::testing::Test {
protected:
    SettingsDialogTest() : dialog_(CreateTemplateDialog()) { g_settings = DefaultSettings(); }
    ~SettingsDialogTest() { DestroyWindow(dialog_); }
    HWND dialog_;
};

// --- ShowSettings ------------------------------------------------------------

struct ShowCase {
    const char* name;
    Changes settings;
    const char* controls;
};

static const char kDefaultEdits[] = "consoleoverlay=4 consolewidth=126 chatlines=8 maxfps=90 dlrate=0";

static const ShowCase kShowCases[] = {
    { "defaults", {}, "checked: enable nativefs menudarken autofov dlmain | " },
    { "every box off",
      { { "enable", 0 }, { "nativefs", 0 }, { "menudarken", 0 }, { "autofov", 0 }, { "dlmain", 0 } },
      "checked: | " },
    { "enable 2 leaves the box unchecked; other boxes take any nonzero value",
      { { "enable", 2 }, { "consolenoback", 2 }, { "showgun", -1 } },
      "checked: nativefs consolenoback menudarken showgun autofov dlmain | " },
    { "enable -1", { { "enable", -1 } }, "checked: nativefs menudarken autofov dlmain | " },
    { "a resolution", { { "width", 1920 }, { "height", 1080 } },
      "checked: enable setres nativefs menudarken autofov dlmain | " },
    { "width 800 with height 0", { { "width", 800 } }, "checked: enable nativefs menudarken autofov dlmain | " },
    { "height 600 with width 0", { { "height", 600 } }, "checked: enable nativefs menudarken autofov dlmain | " },
    { "a negative resolution is nonzero", { { "width", -1 }, { "height", -1 } },
      "checked: enable setres nativefs menudarken autofov dlmain | " },
};

TEST_F(SettingsDialogTest, ShowSettingsChecksBoxes)
{
    for (const ShowCase& c : kShowCases) {
        SCOPED_TRACE(c.name);
        HWND dialog = CreateTemplateDialog();  // the template's boxes start unchecked
        g_settings = DefaultsWith(c.settings);
        ShowSettings(dialog);
        EXPECT_EQ(std::string(c.controls) + kDefaultEdits, DescribeControls(dialog));
        DestroyWindow(dialog);
    }
}

// The edits show the numbers unsigned, as loaded: no clamp before Apply.
TEST_F(SettingsDialogTest, ShowSettingsWritesNumbersUnsigned)
{
    g_settings = DefaultsWith({ { "consoleoverlay", 100 }, { "consolewidth", INT_MAX }, { "chatlines", 0 },
                                { "maxfps", -1 }, { "dlrate", INT_MIN } });
    ShowSettings(dialog_);
    EXPECT_EQ("checked: enable nativefs menudarken autofov dlmain | consoleoverlay=100 consolewidth=2147483647 "
              "chatlines=0 maxfps=4294967295 dlrate=2147483648",
              DescribeControls(dialog_));
}

// --- CollectSettings ---------------------------------------------------------

// Nothing ticked and every edit empty: boxes read 0, empty edits read 0 and pass
// the clamps, and only clamped numbers are written back.
TEST_F(SettingsDialogTest, BlankDialogCollectsZerosThroughTheClamps)
{
    g_settings.width = 1024;
    g_settings.height = 768;
    CollectSettings(dialog_);
    EXPECT_EQ(Describe(DefaultsWith({ { "enable", 0 }, { "width", 0 }, { "height", 0 }, { "nativefs", 0 },
                                      { "consoleoverlay", 4 }, { "consolewidth", 78 }, { "chatlines", 4 },
                                      { "menudarken", 0 }, { "maxfps", 0 }, { "autofov", 0 }, { "dlmain", 0 } })),
              Describe(g_settings));
    EXPECT_EQ("checked: | consoleoverlay=4 consolewidth=78 chatlines=4 maxfps= dlrate=", DescribeControls(dialog_));
}

// Ticking one box at a time shows which field each box feeds.
TEST_F(SettingsDialogTest, EachBoxFeedsItsOwnField)
{
    for (const Control& box : kBoxes) {
        if (box.id == IDC_SETRES)
            continue;  // the resolution has its own test
        SCOPED_TRACE(box.key);
        CheckDlgButton(dialog_, box.id, BST_CHECKED);
        CollectSettings(dialog_);
        CheckDlgButton(dialog_, box.id, BST_UNCHECKED);
        PatchSettings expected = DefaultsWith({ { "enable", 0 }, { "nativefs", 0 }, { "consoleoverlay", 4 },
                                                { "consolewidth", 78 }, { "chatlines", 4 }, { "menudarken", 0 },
                                                { "maxfps", 0 }, { "autofov", 0 }, { "dlmain", 0 } });
        *FieldOf(&expected, box.key) = 1;
        EXPECT_EQ(Describe(expected), Describe(g_settings));
    }
}

struct NumberCase {
    int control;
    const char* key;
    const char* typed;
    int stored;
    const char* shown;  // the edit's text after Apply
};

// The edits are read unsigned and used signed: 2147483648 to 4294967295 are
// negative; a number beyond 32 bits reads as 0.
static const NumberCase kNumberCases[] = {
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "3", 4, "4" },
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "4", 4, "4" },
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "32", 32, "32" },
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "33", 32, "32" },
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "2147483648", 4, "4" },
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "4294967295", 4, "4" },
    { IDC_CONSOLEOVERLAY, "consoleoverlay", "4294967296", 4, "4" },
    { IDC_CONSOLEWIDTH, "consolewidth", "77", 78, "78" },
    { IDC_CONSOLEWIDTH, "consolewidth", "78", 78, "78" },
    { IDC_CONSOLEWIDTH, "consolewidth", "1000000", 1000000, "1000000" },
    { IDC_CONSOLEWIDTH, "consolewidth", "2147483647", INT_MAX, "2147483647" },
    { IDC_CONSOLEWIDTH, "consolewidth", "2147483648", 78, "78" },
    { IDC_CONSOLEWIDTH, "consolewidth", "99999999999", 78, "78" },
    { IDC_CONSOLEWIDTH, "consolewidth", "abc", 78, "78" },
    { IDC_CHATLINES, "chatlines", "0", 4, "4" },
    { IDC_CHATLINES, "chatlines", "32", 32, "32" },
    { IDC_CHATLINES, "chatlines", "33", 32, "32" },
    { IDC_CHATLINES, "chatlines", "3000000000", 4, "4" },
    { IDC_MAXFPS, "maxfps", "1000", 999, "999" },
    { IDC_MAXFPS, "maxfps", "999", 999, "999" },
    { IDC_MAXFPS, "maxfps", "0", 0, "0" },
    { IDC_MAXFPS, "maxfps", "2147483648", INT_MIN, "2147483648" },
    { IDC_MAXFPS, "maxfps", "4294967295", -1, "4294967295" },
    { IDC_MAXFPS, "maxfps", "4294967296", 0, "4294967296" },
    { IDC_DLRATE, "dlrate", "5000000", 5000000, "5000000" },
    { IDC_DLRATE, "dlrate", "3000000000", -1294967296, "3000000000" },
    { IDC_DLRATE, "dlrate", "4294967295", -1, "4294967295" },
    { IDC_DLRATE, "dlrate", "99999999999", 0, "99999999999" },
};

struct NumberRun {
    HWND dialog;
    const NumberCase* c;
    int stored;
};

// Wine's GetDlgItemInt leaves ERANGE in its run-time library's errno after a
// number beyond 32 bits and from then on reads 4294967295 as 0 on that thread,
// so every case reads the dialog from a thread of its own; the dialog stays on
// the test's thread, which answers the reads' messages while it waits.
static DWORD WINAPI CollectTyped(void* param)
{
    NumberRun* run = (NumberRun*)param;
    CollectSettings(run->dialog);
    run->stored = *FieldOf(&g_settings, run->c->key);
    return 0;
}

TEST_F(SettingsDialogTest, TypedNumbersAreClampedAndShown)
{
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(std::string(c.key) + " typed as " + c.typed);
        g_settings = DefaultSettings();
        ShowSettings(dialog_);
        SetDlgItemTextA(dialog_, c.control, c.typed);
        NumberRun run = { dialog_, &c, 12345 };
        HANDLE thread = CreateThread(NULL, 0, CollectTyped, &run, 0, NULL);
        ASSERT_NE((HANDLE)NULL, thread);
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
            PumpMessages();
        CloseHandle(thread);
        EXPECT_EQ(c.stored, run.stored);
        EXPECT_EQ(c.shown, EditText(dialog_, c.control));
    }
}

struct ResolutionCase {
    const char* name;
    bool ticked;
    int selection;  // -1: nothing selected
    int width, height;
};

// The entries' ResolutionKey is decoded with an unsigned shift; with nothing
// selected the resolution stays unforced rather than 65535 x 65535 (CB_ERR's data).
static const ResolutionCase kResolutionCases[] = {
    { "first entry", true, 0, 1920, 1080 },
    { "second entry", true, 1, 800, 600 },
    { "a width of 65535", true, 2, 65535, 1 },
    { "nothing selected", true, -1, 0, 0 },
    { "unticked, whatever is selected", false, 0, 0, 0 },
};

TEST_F(SettingsDialogTest, ResolutionComesFromTheSelectedEntry)
{
    static const struct {
        const char* text;
        DWORD key;
    } entries[] = { { "1920 x 1080 - 16 : 9", 0x07800438 }, { "800 x 600 - 4 : 3", 0x03200258 },
                    { "65535 x 1", 0xFFFF0001 } };
    for (const ResolutionCase& c : kResolutionCases) {
        SCOPED_TRACE(c.name);
        HWND dialog = CreateTemplateDialog();
        for (auto& entry : entries) {
            LRESULT index = SendDlgItemMessageA(dialog, IDC_RESLIST, CB_ADDSTRING, 0, (LPARAM)entry.text);
            SendDlgItemMessageA(dialog, IDC_RESLIST, CB_SETITEMDATA, index, entry.key);
        }
        SendDlgItemMessageA(dialog, IDC_RESLIST, CB_SETCURSEL, c.selection, 0);
        ASSERT_EQ(c.selection, SendDlgItemMessageA(dialog, IDC_RESLIST, CB_GETCURSEL, 0, 0));
        if (c.ticked)
            CheckDlgButton(dialog, IDC_SETRES, BST_CHECKED);
        g_settings.width = 1024;
        g_settings.height = 768;
        CollectSettings(dialog);
        EXPECT_EQ(c.width, g_settings.width);
        EXPECT_EQ(c.height, g_settings.height);
        DestroyWindow(dialog);
    }
}

// --- Load, show, Apply -------------------------------------------------------

// Values from the file reach the dialog unclamped; Apply clamps, keeps negative
// numbers that pass the clamps, stores enable 2 as 0 and an unticked resolution as 0 x 0.
TEST_F(SettingsDialogTest, ApplyAfterLoadingOddValues)
{
    ScopedGameDir dir("dlg");
    g_dialog = dialog_;
    ASSERT_TRUE(WriteBytes("patch.cfg", "enable 2\r\nwidth 800\r\nconsoleoverlay 100\r\nmaxfps -1\r\ndlrate -5\r\n"));
    LoadSettings();
    ShowSettings(dialog_);
    EXPECT_EQ("checked: nativefs menudarken autofov dlmain | consoleoverlay=100 consolewidth=126 chatlines=8 "
              "maxfps=4294967295 dlrate=4294967291",
              DescribeControls(dialog_));

    CollectSettings(dialog_);
    EXPECT_EQ(Describe(DefaultsWith({ { "enable", 0 }, { "consoleoverlay", 32 }, { "maxfps", -1 }, { "dlrate", -5 } })),
              Describe(g_settings));
    EXPECT_EQ("checked: nativefs menudarken autofov dlmain | consoleoverlay=32 consolewidth=126 chatlines=8 "
              "maxfps=4294967295 dlrate=4294967291",
              DescribeControls(dialog_));

    ASSERT_TRUE(SaveSettings());
    std::string bytes;
    ASSERT_TRUE(ReadBytes("patch.cfg", &bytes));
    EXPECT_EQ("enable 0\r\nnativefs 1\r\nconsolenoback 0\r\nconsoleoverlay 32\r\nconsolewidth 126\r\n"
              "chatlines 8\r\nmenudarken 1\r\nshowgun 0\r\nmaxfps -1\r\nautofov 1\r\ndlmain 1\r\ndlrate -5\r\n",
              bytes);
    g_dialog = NULL;
}
