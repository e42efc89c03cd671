// The built program run in a game directory and driven from this process: start-up,
// Enter, Apply, Esc and the close button (the program's path comes as argument).
#include "res/resource.h"
#include "tests/e2e/remote.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <utility>

static std::string g_program;  // full Windows path of the built program

static const DWORD kStartTimeoutMs = 20000;
static const DWORD kExitTimeoutMs = 10000;  // a close takes 0.2 s alone, seconds on a busy machine

struct CheckBox {
    int id;
    int state;
};
struct Edit {
    int id;
    const char* text;
};

static const CheckBox kDefaultChecks[] = {
    { IDC_ENABLE, BST_CHECKED },     { IDC_SETRES, BST_UNCHECKED },        { IDC_NATIVEFS, BST_CHECKED },
    { IDC_AUTOFOV, BST_CHECKED },    { IDC_SHOWGUN, BST_UNCHECKED },       { IDC_CONSOLENOBACK, BST_UNCHECKED },
    { IDC_MENUDARKEN, BST_CHECKED }, { IDC_DLMAIN, BST_CHECKED },
};
static const Edit kDefaultEdits[] = {
    { IDC_MAXFPS, "90" }, { IDC_CONSOLEWIDTH, "126" }, { IDC_CONSOLEOVERLAY, "4" },
    { IDC_CHATLINES, "8" }, { IDC_DLRATE, "0" },
};

// A fresh game directory and the program started in it on demand; a program
// still running at the end is closed, and terminated only if it does not end.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : dir_("e2e") { ZeroMemory(&app_, sizeof app_); }
    ~ProgramTest() { StopRemote(&app_, kExitTimeoutMs); }

    void Start()
    {
        std::string error;
        ASSERT_TRUE(StartRemote(g_program, dir_.path(), kStartTimeoutMs, &app_, &error)) << error;
        printf("[ measured ] dialog ready %.0f ms after CreateProcess\n", app_.readyMs);
        startLines_ = Status().size();
    }
    Lines Status() const { return RemoteListLines(app_.dialog, IDC_STATUS); }
    // The lines posted since start-up.
    Lines NewLines() const
    {
        Lines lines = Status();
        return Lines(lines.begin() + std::min(startLines_, lines.size()), lines.end());
    }
    bool Running() const { return WaitForSingleObject(app_.process.hProcess, 0) == WAIT_TIMEOUT; }
    void ExpectControls(const CheckBox* checks, size_t checkCount, const Edit* edits, size_t editCount) const
    {
        for (size_t i = 0; i < checkCount; i++)
            EXPECT_EQ(checks[i].state, RemoteCheckState(app_.dialog, checks[i].id)) << "check box " << checks[i].id;
        for (size_t i = 0; i < editCount; i++)
            EXPECT_EQ(edits[i].text, RemoteText(app_.dialog, edits[i].id)) << "edit " << edits[i].id;
    }
    // The program ends by itself within a few seconds, with exit code 0.
    void ExpectExitWithZero()
    {
        DWORD code = 0xDEAD;
        EXPECT_TRUE(WaitForRemoteExit(&app_, kExitTimeoutMs, &code))
            << "still running " << kExitTimeoutMs << " ms after being closed; terminated";
        EXPECT_EQ(0u, code);
    }
    std::string Config() const
    {
        std::string bytes;
        return ReadBytes(dir_.File("patch.cfg"), &bytes) ? bytes : std::string("(no patch.cfg)");
    }

    ScopedGameDir dir_;
    RemoteApp app_;
    size_t startLines_ = 0;
};

TEST_F(ProgramTest, EnterKeepsAndApplyWritesTheEditsThenEscSavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(kEmptyDirectoryLines, Status()) << "a missing patch.cfg posts nothing";
    ExpectControls(kDefaultChecks, sizeof kDefaultChecks / sizeof kDefaultChecks[0], kDefaultEdits,
                   sizeof kDefaultEdits / sizeof kDefaultEdits[0]);

    // Enter on the focused option (the first tab stop) makes IDOK, which saves nothing.
    ASSERT_TRUE(RemoteSetText(app_.dialog, IDC_MAXFPS, "125"));
    HWND target = RemotePressKey(app_.dialog, VK_RETURN);
    printf("[ key      ] Enter went to control %d\n", GetDlgCtrlID(target));
    ASSERT_TRUE(RemoteSync(app_.dialog, IDC_DLRATE, kExitTimeoutMs)) << "the program handles no messages";
    EXPECT_EQ("(no patch.cfg)", Config()) << "Enter wrote the settings";
    EXPECT_EQ(Lines{}, NewLines());
    ASSERT_TRUE(Running()) << "Enter closed the program";

    ASSERT_TRUE(RemoteClick(app_.dialog, IDC_APPLY));
    EXPECT_EQ(Replace(kDefaultFile, "maxfps 90\r\n", "maxfps 125\r\n"), Config());
    EXPECT_EQ(Lines{ kConfigWritten }, NewLines());
    ASSERT_TRUE(Running()) << "Apply closed the program";
    const std::string applied = Config();

    // Edited again, then Esc as typed: the dialog manager turns it into IDCANCEL.
    ASSERT_TRUE(RemoteSetText(app_.dialog, IDC_MAXFPS, "60"));
    ASSERT_TRUE(RemoteSetCheck(app_.dialog, IDC_SHOWGUN, BST_CHECKED));
    target = RemotePressKey(app_.dialog, VK_ESCAPE);
    printf("[ key      ] Esc went to control %d\n", GetDlgCtrlID(target));
    ExpectExitWithZero();
    EXPECT_EQ(applied, Config()) << "closing saved the settings";
}

TEST_F(ProgramTest, CloseMessagesEndWithZeroAndSaveNothing)
{
    static const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
        bool sent;  // sent and handled before the call returns, not posted
    } kCloses[] = {
        { "WM_CLOSE", WM_CLOSE, 0, false },
        { "the close button's SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, false },
        { "posted IDCANCEL", WM_COMMAND, IDCANCEL, false },
        // No message follows to wake the modal loop: only EndDialog ends it.
        { "sent IDCANCEL", WM_COMMAND, IDCANCEL, true },
    };
    for (const auto& close : kCloses) {
        SCOPED_TRACE(close.what);
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(RemoteSetText(app_.dialog, IDC_MAXFPS, "77"));
        if (close.sent)
            EXPECT_TRUE(SendMessageTimeoutW(app_.dialog, close.message, close.wParam, 0, SMTO_ABORTIFHUNG,
                                            kExitTimeoutMs, NULL));
        else
            ASSERT_TRUE(PostMessageA(app_.dialog, close.message, close.wParam, 0));
        ExpectExitWithZero();
        EXPECT_EQ("(no patch.cfg)", Config());
        StopRemote(&app_, 0);
    }
}

TEST_F(ProgramTest, ApplyTwiceWritesTwice)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(RemoteClick(app_.dialog, IDC_APPLY));
    ASSERT_TRUE(RemoteClick(app_.dialog, IDC_APPLY));
    EXPECT_EQ((Lines{ kConfigWritten, kConfigWritten }), NewLines());
    EXPECT_EQ(kDefaultFile, Config());
    ASSERT_TRUE(PostMessageA(app_.dialog, WM_CLOSE, 0, 0));
    ExpectExitWithZero();
}

TEST_F(ProgramTest, ExistingConfigIsReadShownAndWrittenBack)
{
    // Every value away from its default, each within its range.
    static const char kFile[] =
        "enable 0\r\nnativefs 0\r\nconsolenoback 1\r\nconsoleoverlay 12\r\nconsolewidth 200\r\n"
        "chatlines 16\r\nmenudarken 0\r\nshowgun 1\r\nmaxfps 125\r\nautofov 0\r\ndlmain 0\r\ndlrate 50\r\n";
    ASSERT_TRUE(WriteBytes(dir_.File("patch.cfg"), kFile));
    ASSERT_NO_FATAL_FAILURE(Start());

    // The file is read after the installation check.
    Lines expected = kEmptyDirectoryLines;
    expected.push_back(kConfigRead);
    EXPECT_EQ(expected, Status());
    static const CheckBox kChecks[] = {
        { IDC_ENABLE, BST_UNCHECKED }, { IDC_SETRES, BST_UNCHECKED },     { IDC_NATIVEFS, BST_UNCHECKED },
        { IDC_AUTOFOV, BST_UNCHECKED }, { IDC_SHOWGUN, BST_CHECKED },     { IDC_CONSOLENOBACK, BST_CHECKED },
        { IDC_MENUDARKEN, BST_UNCHECKED }, { IDC_DLMAIN, BST_UNCHECKED },
    };
    static const Edit kEdits[] = {
        { IDC_MAXFPS, "125" }, { IDC_CONSOLEWIDTH, "200" }, { IDC_CONSOLEOVERLAY, "12" },
        { IDC_CHATLINES, "16" }, { IDC_DLRATE, "50" },
    };
    ExpectControls(kChecks, sizeof kChecks / sizeof kChecks[0], kEdits, sizeof kEdits / sizeof kEdits[0]);

    ASSERT_TRUE(RemoteClick(app_.dialog, IDC_APPLY));
    EXPECT_EQ(kFile, Config());
    EXPECT_EQ(Lines{ kConfigWritten }, NewLines());
    ASSERT_TRUE(PostMessageA(app_.dialog, WM_CLOSE, 0, 0));
    ExpectExitWithZero();
}

// The real program's resolution list, as this display gives it: each entry is
// labelled with its size and holds that size's key (the low 16 bits of width and
// height), in ascending order of the key read as signed, and the entry shown while
// no resolution is forced is 1024 x 768. Ticking the box and choosing another entry
// saves that entry's size.
TEST_F(ProgramTest, ChosenResolutionEntryIsSaved)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RemoteCombo combo;
    ASSERT_TRUE(RemoteReadCombo(app_.dialog, IDC_RESLIST, &combo));
    ASSERT_EQ((size_t)combo.count, combo.entries.size());
    std::vector<std::pair<int, int> > sizes;
    for (int i = 0; i < combo.count; i++) {
        const RemoteComboEntry& entry = combo.entries[i];
        printf("[ entry    ] %d: \"%s\", key 0x%08lX\n", i, entry.text.c_str(), (unsigned long)entry.data);
        int width = 0, height = 0;
        EXPECT_EQ(2, sscanf(entry.text.c_str(), "%d x %d", &width, &height)) << entry.text;
        EXPECT_EQ(((DWORD)width & 0xFFFF) << 16 | ((DWORD)height & 0xFFFF), entry.data) << entry.text;
        if (i > 0) {
            EXPECT_LT((int)combo.entries[i - 1].data, (int)entry.data) << entry.text << " after "
                                                                       << combo.entries[i - 1].text;
        }
        sizes.push_back(std::make_pair(width, height));
    }
    ASSERT_GE(combo.count, 2) << "the display's modes and 1024 x 768 give at least two entries here";
    ASSERT_TRUE(combo.selection >= 0 && combo.selection < combo.count) << "selection " << combo.selection;
    EXPECT_EQ(std::make_pair(1024, 768), sizes[combo.selection]) << combo.entries[combo.selection].text;

    const int chosen = combo.selection == 0 ? combo.count - 1 : 0;
    EXPECT_EQ(BST_UNCHECKED, RemoteCheckState(app_.dialog, IDC_SETRES));
    ASSERT_TRUE(RemoteClick(app_.dialog, IDC_SETRES));
    EXPECT_EQ(BST_CHECKED, RemoteCheckState(app_.dialog, IDC_SETRES));
    ASSERT_TRUE(RemoteSelect(app_.dialog, IDC_RESLIST, chosen));
    ASSERT_TRUE(RemoteClick(app_.dialog, IDC_APPLY));
    EXPECT_EQ(Lines{ kConfigWritten }, NewLines());
    char resolution[64];
    snprintf(resolution, sizeof resolution, "enable 1\r\nwidth %d\r\nheight %d\r\n", sizes[chosen].first,
             sizes[chosen].second);
    EXPECT_EQ(Replace(kDefaultFile, "enable 1\r\n", resolution), Config()) << combo.entries[chosen].text;
    ASSERT_TRUE(PostMessageA(app_.dialog, WM_CLOSE, 0, 0));
    ExpectExitWithZero();
}

// The combo box reading that other tests rely on, on entries this test adds to
// the program's resolution list (after any the program put there itself).
TEST_F(ProgramTest, RemoteReadsComboEntries)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RemoteCombo before;
    ASSERT_TRUE(RemoteReadCombo(app_.dialog, IDC_RESLIST, &before));
    EXPECT_EQ((size_t)before.count, before.entries.size());
    HWND list = GetDlgItem(app_.dialog, IDC_RESLIST);
    static const struct {
        const wchar_t* text;
        DWORD data;
    } kAdded[] = { { L"Test 1 x 2", 0x00010002 }, { L"Test 65535 x 1", 0xFFFF0001 } };
    for (const auto& added : kAdded) {
        DWORD_PTR index = 0;
        ASSERT_TRUE(SendMessageTimeoutW(list, CB_ADDSTRING, 0, (LPARAM)added.text, SMTO_ABORTIFHUNG, 5000, &index));
        ASSERT_TRUE(SendMessageTimeoutW(list, CB_SETITEMDATA, index, added.data, SMTO_ABORTIFHUNG, 5000, NULL));
    }
    ASSERT_TRUE(RemoteSelect(app_.dialog, IDC_RESLIST, before.count + 1));

    RemoteCombo after;
    ASSERT_TRUE(RemoteReadCombo(app_.dialog, IDC_RESLIST, &after));
    ASSERT_EQ(before.count + 2, after.count);
    ASSERT_EQ((size_t)after.count, after.entries.size());
    EXPECT_EQ(before.count + 1, after.selection);
    EXPECT_EQ("Test 1 x 2", after.entries[before.count].text);
    EXPECT_EQ(0x00010002u, after.entries[before.count].data);
    EXPECT_EQ("Test 65535 x 1", after.entries[before.count + 1].text);
    EXPECT_EQ(0xFFFF0001u, after.entries[before.count + 1].data);
    ASSERT_TRUE(PostMessageA(app_.dialog, WM_CLOSE, 0, 0));
    ExpectExitWithZero();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!ResolveProgramArgument(argc, argv, &g_program))
        return 2;
    printf("[ measured ] program %s\n", g_program.c_str());
    return RUN_ALL_TESTS();
}
