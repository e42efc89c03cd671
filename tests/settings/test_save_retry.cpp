// Saves that have to wait: a patch.cfg held open for a moment (as a virus scanner or
// an indexer holds a new file) is replaced once it is free, and another copy's turn
// to save, held or left behind by a copy that died, delays a save but never stops it.
#include "settings/settings.h"
#include "core/status.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>

static const char kOldFile[] = "enable 0\r\nmaxfps 60\r\n";
// The name under which every copy of the program takes its turn to save.
static const char kSaveTurnName[] = "ZelbrinPatchConfig.SaveSettings";

// What another thread holds while the save runs: patch.cfg open, or the save turn.
struct Hold {
    bool turn;      // the save turn rather than the file
    bool abandon;   // the turn is taken and the thread ends without giving it back
    DWORD holdMs;   // then it lets go
    HANDLE holding; // set once it holds
    volatile LONG released;  // set just before it lets go
};

static DWORD WINAPI HoldThenRelease(LPVOID parameter)
{
    Hold* hold = (Hold*)parameter;
    HANDLE handle;
    if (hold->turn) {
        handle = CreateMutexA(NULL, FALSE, kSaveTurnName);
        WaitForSingleObject(handle, INFINITE);
    } else {
        // Held as the C library opens a file: read and write sharing.
        handle = CreateFileA("patch.cfg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    }
    if (!hold->abandon) {
        SetEvent(hold->holding);
        Sleep(hold->holdMs);
        hold->released = 1;
        if (hold->turn)
            ReleaseMutex(handle);
    }
    CloseHandle(handle);  // an owned mutex stays owned until the thread ends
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

    // Saves while hold runs on another thread; the lines posted, the time taken, and
    // whether the hold had ended when the save was done.
    Lines SaveDuring(Hold* hold, DWORD* elapsedMs, bool* releasedFirst = NULL)
    {
        // Keeps the turn's mutex in existence once the thread has closed its handle.
        HANDLE turn = CreateMutexA(NULL, FALSE, kSaveTurnName);
        hold->holding = CreateEventA(NULL, TRUE, FALSE, NULL);
        HANDLE thread = CreateThread(NULL, 0, HoldThenRelease, hold, 0, NULL);
        EXPECT_TRUE(thread != NULL);
        // An abandoning thread has ended once it has let go.
        WaitForSingleObject(hold->abandon ? thread : hold->holding, INFINITE);
        DWORD begun = GetTickCount();
        SaveSettings();
        *elapsedMs = GetTickCount() - begun;
        if (releasedFirst)
            *releasedFirst = hold->released != 0;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(hold->holding);
        CloseHandle(turn);
        return StatusLines(g_dialog);
    }

    ScopedGameDir dir_;
};

TEST_F(SaveRetryTest, FileHeldOpenBrieflyIsStillReplaced)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
    Hold hold = { false, false, 300, NULL, 0 };
    DWORD elapsed = 0;
    bool releasedFirst = false;
    EXPECT_EQ(Lines{ kConfigWritten }, SaveDuring(&hold, &elapsed, &releasedFirst));
    EXPECT_TRUE(releasedFirst) << "the save was done before the file was free";
    printf("[ measured ] save done %lu ms after it began, the file released after 300 ms\n", elapsed);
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
        Hold hold = { true, c.abandon, 300, NULL, 0 };
        DWORD elapsed = 0;
        bool releasedFirst = false;
        EXPECT_EQ(Lines{ kConfigWritten }, SaveDuring(&hold, &elapsed, &releasedFirst));
        EXPECT_EQ(!c.abandon, releasedFirst) << "the save waited for a held turn only";
        std::string bytes;
        EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(kDefaultFile, bytes);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("patch.cfg.new"));
    }
}
