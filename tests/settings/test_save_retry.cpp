// Saves that have to wait: a patch.cfg held open for a moment (as a virus scanner or
// an indexer holds a new file) is replaced once it is free, and another copy's turn
// to save, held or left behind by a copy that died, delays a save but never stops it.
#include "settings/settings.h"
#include "core/status.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>

typedef std::vector<std::string> Lines;

static const char kOldFile[] = "enable 0\r\nmaxfps 60\r\n";
// The name under which every copy of the program takes its turn to save.
static const char kSaveTurnName[] = "ZelbrinPatchConfig.SaveSettings";

struct Hold {
    HANDLE handle;  // closed, or released when it is the save turn, after holdMs
    DWORD holdMs;
    bool isTurn;
    bool abandon;  // the turn is taken and the thread ends without giving it back
};

static DWORD WINAPI HoldThenRelease(LPVOID parameter)
{
    Hold* hold = (Hold*)parameter;
    if (hold->isTurn) {
        WaitForSingleObject(hold->handle, INFINITE);
        if (hold->abandon)
            return 0;
    }
    Sleep(hold->holdMs);
    if (hold->isTurn)
        ReleaseMutex(hold->handle);
    else
        CloseHandle(hold->handle);
    return 0;
}

class SaveRetryTest : public ::testing::Test {
protected:
    SaveRetryTest() : dir_("retry")
    {
        g_dialog = CreateTemplateDialog();
        g_settings = kDefaultSettings;
    }
    ~SaveRetryTest() { DestroyWindow(g_dialog); }

    // Saves while hold runs on another thread; the lines posted and the time taken.
    Lines SaveDuring(Hold* hold, DWORD* elapsedMs)
    {
        HANDLE thread = CreateThread(NULL, 0, HoldThenRelease, hold, 0, NULL);
        EXPECT_TRUE(thread != NULL);
        Sleep(50);  // the thread holds before the save begins
        DWORD begun = GetTickCount();
        SaveSettings();
        *elapsedMs = GetTickCount() - begun;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return StatusLines(g_dialog);
    }

    ScopedGameDir dir_;
};

TEST_F(SaveRetryTest, FileHeldOpenBrieflyIsStillReplaced)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
    // Held as the C library opens a file: read and write sharing.
    HANDLE held = CreateFileA("patch.cfg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    Hold hold = { held, 300, false, false };
    DWORD elapsed = 0;
    EXPECT_EQ(Lines{ kConfigWritten }, SaveDuring(&hold, &elapsed));
    printf("[ measured ] save done %lu ms after it began, file released 250 ms after the save began\n", elapsed);
    std::string bytes;
    EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
    EXPECT_EQ(kDefaultFile, bytes);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("patch.cfg.new"));
}

TEST_F(SaveRetryTest, AnotherCopysTurnDelaysTheSave)
{
    const struct {
        const char* name;
        bool abandon;
    } cases[] = {
        { "held for 300 ms", false },
        { "left by a copy that died while saving", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendDlgItemMessageA(g_dialog, 20, LB_RESETCONTENT, 0, 0);
        ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
        ASSERT_TRUE(WriteBytes("patch.cfg.new", "a leftover\r\n"));
        HANDLE turn = CreateMutexA(NULL, FALSE, kSaveTurnName);
        ASSERT_TRUE(turn != NULL);
        Hold hold = { turn, 300, true, c.abandon };
        DWORD elapsed = 0;
        EXPECT_EQ(Lines{ kConfigWritten }, SaveDuring(&hold, &elapsed));
        CloseHandle(turn);
        if (!c.abandon) {
            EXPECT_GE(elapsed, 200u) << "the save waited for the turn";
        }
        std::string bytes;
        EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(kDefaultFile, bytes);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("patch.cfg.new"));
    }
}
