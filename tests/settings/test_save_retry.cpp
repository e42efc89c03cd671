// A save that has to wait: a patch.cfg held open for a moment (as a virus scanner or
// an indexer holds a new file) is replaced once it is free.
#include "settings/settings.h"
#include "core/status.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>

static const char kOldFile[] = "enable 0\r\nmaxfps 60\r\n";

// What another thread does while the save runs: holds patch.cfg open, then lets go.
struct Hold {
    DWORD holdMs;
    HANDLE holding;          // set once it holds
    volatile LONG released;  // set just before it lets go
};

static DWORD WINAPI HoldThenRelease(LPVOID parameter)
{
    Hold* hold = (Hold*)parameter;
    // Held as the C library opens a file: read and write sharing.
    HANDLE handle = CreateFileA("patch.cfg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    SetEvent(hold->holding);
    Sleep(hold->holdMs);
    hold->released = 1;
    CloseHandle(handle);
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

TEST_F(SaveRetryTest, FileHeldOpenBrieflyIsStillReplaced)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
    Hold hold = { 300, CreateEventA(NULL, TRUE, FALSE, NULL), 0 };
    HANDLE thread = CreateThread(NULL, 0, HoldThenRelease, &hold, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    WaitForSingleObject(hold.holding, INFINITE);
    DWORD begun = GetTickCount();
    SaveSettings();
    DWORD elapsed = GetTickCount() - begun;
    bool releasedFirst = hold.released != 0;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(hold.holding);

    EXPECT_EQ(Lines{ kConfigWritten }, StatusLines(g_dialog));
    EXPECT_TRUE(releasedFirst) << "the save was done before the file was free";
    printf("[ measured ] save done %lu ms after it began, the file released after 300 ms\n", elapsed);
    std::string bytes;
    EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
    EXPECT_EQ(kDefaultFile, bytes);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("patch.cfg.new"));
}
