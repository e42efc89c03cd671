// Two copies of the built program in one game directory press Apply together, round
// after round, while this process reads patch.cfg all the time: every read is one
// copy's complete file, the file is never missing, and the last writer wins. The
// program's path is the first argument.
#include "res/resource.h"
#include "tests/e2e/remote.h"
#include "tests/support/expected.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>

static std::string g_program;

static const int kRounds = 60;

// One copy and the thread that presses its Apply whenever go is set.
struct Copy {
    RemoteApp app;
    std::string file;  // what its Apply writes
    HANDLE go, done;
    int presses;
    bool pressFailed;
};

static DWORD WINAPI PressApply(LPVOID parameter)
{
    Copy* copy = (Copy*)parameter;
    for (int round = 0; round < kRounds; round++) {
        WaitForSingleObject(copy->go, INFINITE);
        if (!RemoteClick(copy->app.dialog, IDC_APPLY))
            copy->pressFailed = true;
        copy->presses++;
        SetEvent(copy->done);
    }
    return 0;
}

// Reads patch.cfg until stop is set, counting every read that is neither file. An
// open refused for sharing is not a missing file: the rename itself holds the file
// that becomes patch.cfg open for a moment.
struct Reader {
    const std::string* files[2];
    volatile LONG stop;
    int reads, missing, refused, mixed;
    std::string firstMixed;
};

static bool ReadShared(std::string* bytes, DWORD* error)
{
    HANDLE file = CreateFileA("patch.cfg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    *error = GetLastError();
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD read = 0;
    bytes->clear();
    while (ReadFile(file, buffer, sizeof buffer, &read, NULL) && read > 0)
        bytes->append(buffer, read);
    CloseHandle(file);
    return true;
}

static DWORD WINAPI ReadAll(LPVOID parameter)
{
    Reader* reader = (Reader*)parameter;
    while (!reader->stop) {
        std::string bytes;
        DWORD error = 0;
        reader->reads++;
        if (!ReadShared(&bytes, &error))
            (error == ERROR_SHARING_VIOLATION ? reader->refused : reader->missing)++;
        else if (bytes != *reader->files[0] && bytes != *reader->files[1] && reader->mixed++ == 0)
            reader->firstMixed = bytes;
        Sleep(1);
    }
    return 0;
}

static std::string ReadConfig()
{
    std::string bytes;
    return ReadBytes("patch.cfg", &bytes) ? bytes : "(missing)";
}

TEST(SaveRace, TwoCopiesPressingApplyTogetherNeverSpliceTheFile)
{
    ScopedGameDir dir("race");
    // Files of different lengths, so that a mix of the two shows.
    const char* widths[2] = { "78", "1234567890" };
    Copy copies[2];
    for (Copy& copy : copies) {
        ZeroMemory(&copy.app, sizeof copy.app);
        std::string error;
        ASSERT_TRUE(StartRemote(g_program, dir.path(), 20000, &copy.app, &error)) << error;
    }
    for (int i = 0; i < 2; i++) {
        Copy& copy = copies[i];
        ASSERT_TRUE(RemoteSetText(copy.app.dialog, IDC_CONSOLEWIDTH, widths[i]));
        copy.file = Replace(kDefaultFile, "consolewidth 126", std::string("consolewidth ") + widths[i]);
        ASSERT_TRUE(RemoteClick(copy.app.dialog, IDC_APPLY));
        ASSERT_EQ(copy.file, ReadConfig()) << "copy " << i << " alone";
        copy.go = CreateEventA(NULL, FALSE, FALSE, NULL);
        copy.done = CreateEventA(NULL, FALSE, FALSE, NULL);
        copy.presses = 0;
        copy.pressFailed = false;
    }

    Reader reader = { { &copies[0].file, &copies[1].file }, 0, 0, 0, 0, 0, "" };
    HANDLE threads[3];
    threads[0] = CreateThread(NULL, 0, ReadAll, &reader, 0, NULL);
    for (int i = 0; i < 2; i++)
        threads[i + 1] = CreateThread(NULL, 0, PressApply, &copies[i], 0, NULL);
    DWORD begun = GetTickCount();
    int lastWriterWins = 0;
    for (int round = 0; round < kRounds; round++) {
        SetEvent(copies[0].go);
        SetEvent(copies[1].go);
        HANDLE done[2] = { copies[0].done, copies[1].done };
        ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, done, TRUE, 20000)) << "round " << round;
        std::string now = ReadConfig();
        lastWriterWins += now == copies[0].file || now == copies[1].file;
    }
    DWORD elapsed = GetTickCount() - begun;
    reader.stop = 1;
    WaitForMultipleObjects(3, threads, TRUE, 20000);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    printf("[ measured ] %d rounds of two Applies in %lu ms, %d reads of patch.cfg meanwhile, %d of them refused "
           "for sharing\n", kRounds, elapsed, reader.reads, reader.refused);

    EXPECT_EQ(0, reader.missing) << "reads that found no patch.cfg";
    EXPECT_EQ(0, reader.mixed) << "reads that were neither copy's file; the first:\n" << reader.firstMixed;
    EXPECT_EQ(kRounds, lastWriterWins) << "rounds after which patch.cfg was one copy's file";
    for (int i = 0; i < 2; i++) {
        Copy& copy = copies[i];
        EXPECT_FALSE(copy.pressFailed) << "copy " << i;
        std::vector<std::string> lines = RemoteListLines(copy.app.dialog, IDC_STATUS);
        // The installation check's three lines, then one per Apply.
        std::vector<std::string> expected = { kExeMissing, kRefGlMissing, kPatchMissing };
        expected.resize(3 + 1 + kRounds, kConfigWritten);
        EXPECT_EQ(expected, lines) << "copy " << i;
        PostMessageA(copy.app.dialog, WM_COMMAND, IDCANCEL, 0);
        DWORD code = 0xDEAD;
        EXPECT_TRUE(WaitForRemoteExit(&copy.app, 10000, &code));
        EXPECT_EQ(0u, code);
        StopRemote(&copy.app, 10000);
        CloseHandle(copy.go);
        CloseHandle(copy.done);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("patch.cfg.new")) << "no temporary file is left";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!ResolveProgramArgument(argc, argv, &g_program))
        return 2;
    return RUN_ALL_TESTS();
}
