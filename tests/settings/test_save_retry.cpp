// A save that has to wait: a patch.cfg held open for a moment (as a virus scanner or
// an indexer holds a new file) is replaced once it is free, and so is one whose new
// file is held the same way just before its rename.
#include "settings/settings.h"
#include "core/status.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>

static const char kOldFile[] = "enable 0\r\nmaxfps 60\r\n";

// Opens name as the C library opens a file, with read and write sharing and without
// delete sharing, so that a rename of it or over it is refused while it is open.
static HANDLE Hold(const char* name)
{
    return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// What another thread does while the save runs: holds patch.cfg open, and with
// newFile also the save's new file once the save has written it (then the save is
// retrying its rename: patch.cfg is still held), letting go of patch.cfg then; holds
// for holdMs and lets go.
struct Holder {
    bool newFile;
    DWORD holdMs;
    HANDLE holding;          // set once it holds patch.cfg
    volatile LONG released;  // set just before it lets go of the last
    volatile LONG newFileHeld;
};

static DWORD WINAPI HoldThenRelease(LPVOID parameter)
{
    Holder* holder = (Holder*)parameter;
    HANDLE config = Hold("patch.cfg");
    SetEvent(holder->holding);
    HANDLE held = config;
    if (holder->newFile) {
        // The save creates its file without sharing: it opens once the save has closed it.
        HANDLE file = INVALID_HANDLE_VALUE;
        for (DWORD begun = GetTickCount(); file == INVALID_HANDLE_VALUE && GetTickCount() - begun < 5000; Sleep(1))
            file = Hold("patch.cfg.new");
        holder->newFileHeld = file != INVALID_HANDLE_VALUE;
        CloseHandle(config);
        held = file;
    }
    Sleep(holder->holdMs);
    holder->released = 1;
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    return 0;
}

class SaveRetryTest : public ::testing::Test {
protected:
    SaveRetryTest() : dir_("retry")
    {
        g_dialog = CreateTemplateDialog();
        g_settings = DefaultSettings();
    }
    ~SaveRetryTest() { DestroyWindow(g_dialog); }
    ScopedGameDir dir_;
};

// The rename is refused first with access denied (patch.cfg open), then with a
// sharing violation (the new file open), and goes through once both are free.
TEST_F(SaveRetryTest, FileHeldOpenBrieflyIsStillReplaced)
{
    static const struct {
        const char* name;
        bool newFile;
    } cases[] = {
        { "patch.cfg held", false },
        { "patch.cfg held, then the new file", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_RESETCONTENT, 0, 0);
        ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
        Holder holder = { c.newFile, 300, CreateEventA(NULL, TRUE, FALSE, NULL), 0, 0 };
        HANDLE thread = CreateThread(NULL, 0, HoldThenRelease, &holder, 0, NULL);
        ASSERT_TRUE(thread != NULL);
        WaitForSingleObject(holder.holding, INFINITE);
        DWORD begun = GetTickCount();
        SaveSettings();
        DWORD elapsed = GetTickCount() - begun;
        bool releasedFirst = holder.released != 0;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(holder.holding);

        EXPECT_EQ(Lines{ kConfigWritten }, StatusLines(g_dialog));
        EXPECT_TRUE(releasedFirst) << "the save was done before the file was free";
        EXPECT_EQ(c.newFile, holder.newFileHeld != 0) << "the save's new file held";
        printf("[ measured ] %s: save done %lu ms after it began, the file released after 300 ms\n", c.name,
               elapsed);
        std::string bytes;
        EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(kDefaultFile, bytes);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("patch.cfg.new"));
    }
}
