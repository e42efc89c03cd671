// Two copies of the built program in one game directory press Apply together, round
// after round, while this process reads patch.cfg all the time: every read is one
// copy's complete file, the file is never missing, and the last writer wins. The
// program's path is the first argument. The same holds for two copies under two Wine
// servers, which share no kernel object: tests/e2e/save-race-servers.sh runs one
// copy of this driver in each (SaveRaceServers).
#include "res/resource.h"
#include "tests/e2e/remote.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

static std::string g_program;

static const int kRounds = 60;

// Files of different lengths, so that a mix of the two shows: what each copy's Apply
// writes with its own console width.
static const char* const kWidths[2] = { "78", "1234567890" };

static std::string FileOfCopy(int copy)
{
    return Replace(kDefaultFile, "consolewidth 126", std::string("consolewidth ") + kWidths[copy]);
}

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

// Reads patch.cfg until stop is set, counting every read that is neither file, and
// every time it is missing once it has been seen. An open refused for sharing is not
// a missing file: the rename itself holds the file that becomes patch.cfg open for a
// moment.
struct Reader {
    const std::string* files[2];
    volatile LONG stop;
    int reads, missing, refused, mixed;
    std::string firstMixed;
    bool seen;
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
        if (!ReadShared(&bytes, &error)) {
            if (error == ERROR_SHARING_VIOLATION)
                reader->refused++;
            else
                reader->missing += reader->seen;
        } else {
            reader->seen = true;
            if (bytes != *reader->files[0] && bytes != *reader->files[1] && reader->mixed++ == 0)
                reader->firstMixed = bytes;
        }
        Sleep(1);
    }
    return 0;
}

static std::string ReadConfig()
{
    std::string bytes;
    return ReadBytes("patch.cfg", &bytes) ? bytes : "(missing)";
}

// The names of the files beside patch.cfg that begin with its name, such as a
// temporary file that a save left behind.
static std::string TemporaryFilesLeft()
{
    std::string names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("patch.cfg?*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (lstrcmpiA(found.cFileName, "patch.cfg") != 0)
            names += std::string(found.cFileName) + " ";
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

TEST(SaveRace, TwoCopiesPressingApplyTogetherNeverSpliceTheFile)
{
    ScopedGameDir dir("race");
    Copy copies[2];
    for (Copy& copy : copies) {
        ZeroMemory(&copy.app, sizeof copy.app);
        std::string error;
        ASSERT_TRUE(StartRemote(g_program, dir.path(), 20000, &copy.app, &error)) << error;
    }
    for (int i = 0; i < 2; i++) {
        Copy& copy = copies[i];
        ASSERT_TRUE(RemoteSetText(copy.app.dialog, IDC_CONSOLEWIDTH, kWidths[i]));
        copy.file = FileOfCopy(i);
        ASSERT_TRUE(RemoteClick(copy.app.dialog, IDC_APPLY));
        ASSERT_EQ(copy.file, ReadConfig()) << "copy " << i << " alone";
        copy.go = CreateEventA(NULL, FALSE, FALSE, NULL);
        copy.done = CreateEventA(NULL, FALSE, FALSE, NULL);
        copy.presses = 0;
        copy.pressFailed = false;
    }

    Reader reader = { { &copies[0].file, &copies[1].file }, 0, 0, 0, 0, 0, "", false };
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
    EXPECT_EQ("", TemporaryFilesLeft());
}

// --- Under two Wine servers ---------------------------------------------------

static const int kServerRounds = 150;  // rounds of both copies pressing Apply together

// The two drivers meet through files in the game directory: one leaves a mark,
// the other waits for it, asking without a pause so that both go on together.
static std::string MarkName(const char* what, int copy, int round)
{
    return std::string("race-") + what + "-" + std::to_string(copy) + "-" + std::to_string(round);
}

static void Mark(const char* what, int copy, int round = 0)
{
    WriteBytes(MarkName(what, copy, round), "");
}

static bool WaitForMark(const char* what, int copy, DWORD timeoutMs, int round = 0)
{
    std::string name = MarkName(what, copy, round);
    for (DWORD begun = GetTickCount(); !Exists(name); Sleep(0)) {
        if (GetTickCount() - begun > timeoutMs)
            return false;
    }
    return true;
}

// tests/e2e/save-race-servers.sh starts this in each of two Wine servers, with
// ZPC_RACE_ROLE 0 or 1 and ZPC_RACE_DIR the game directory they share. Each driver
// starts one copy and, once both copies are up, presses its Apply over and over
// while reading patch.cfg all the time.
TEST(SaveRaceServers, CopiesUnderTwoServersNeverSpliceTheFile)
{
    const char* role = getenv("ZPC_RACE_ROLE");
    const char* area = getenv("ZPC_RACE_DIR");
    if (!role || !area)
        GTEST_SKIP() << "tests/e2e/save-race-servers.sh runs this under two Wine servers";
    int me = atoi(role) == 1, other = 1 - me;
    std::string dir = UnixPathInWine(area);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str())) << dir;
    RemoteApp app;
    ZeroMemory(&app, sizeof app);
    std::string error;
    ASSERT_TRUE(StartRemote(g_program, dir, 20000, &app, &error)) << error;
    ASSERT_TRUE(RemoteSetText(app.dialog, IDC_CONSOLEWIDTH, kWidths[me]));
    std::string files[2] = { FileOfCopy(0), FileOfCopy(1) };

    Mark("ready", me);
    if (!WaitForMark("ready", other, 20000)) {
        StopRemote(&app, 10000);
        FAIL() << "the other copy never came up";
    }
    Reader reader = { { &files[0], &files[1] }, 0, 0, 0, 0, 0, "", false };
    HANDLE thread = CreateThread(NULL, 0, ReadAll, &reader, 0, NULL);
    DWORD begun = GetTickCount();
    int failedPresses = 0, round = 0;
    for (; round < kServerRounds; round++) {
        Mark("round", me, round);
        if (!WaitForMark("round", other, 20000, round))
            break;
        failedPresses += !RemoteClick(app.dialog, IDC_APPLY);
    }
    DWORD elapsed = GetTickCount() - begun;
    Mark("done", me);
    bool otherDone = WaitForMark("done", other, 20000);
    reader.stop = 1;
    WaitForSingleObject(thread, 20000);
    CloseHandle(thread);
    printf("[ measured ] copy %d: %d Applies in %lu ms, %d reads of patch.cfg meanwhile, %d of them refused "
           "for sharing\n", me, kServerRounds, elapsed, reader.reads, reader.refused);

    EXPECT_EQ(kServerRounds, round) << "the other copy stopped pressing";
    EXPECT_TRUE(otherDone) << "the other copy did not finish its Applies";
    EXPECT_EQ(0, failedPresses);
    EXPECT_EQ(0, reader.missing) << "reads that found no patch.cfg";
    EXPECT_EQ(0, reader.mixed) << "reads that were neither copy's file; the first:\n" << reader.firstMixed;
    std::string last = ReadConfig();
    EXPECT_TRUE(last == files[0] || last == files[1]) << "the last patch.cfg:\n" << last;
    std::vector<std::string> lines = RemoteListLines(app.dialog, IDC_STATUS);
    int written = 0;
    for (const std::string& line : lines)
        written += line == kConfigWritten;
    printf("[ measured ] copy %d: %d reads neither copy's file, %d found no patch.cfg, %d of %d Applies said \"%s\"\n",
           me, reader.mixed, reader.missing, written, kServerRounds, kConfigWritten);
    EXPECT_EQ(kEmptyDirectoryLines.size() + kServerRounds, lines.size());
    EXPECT_EQ(kServerRounds, written) << "Applies that said \"" << kConfigWritten << "\"";
    if (otherDone) {
        EXPECT_EQ("", TemporaryFilesLeft());
    }
    PostMessageA(app.dialog, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(WaitForRemoteExit(&app, 10000, &code));
    EXPECT_EQ(0u, code);
    StopRemote(&app, 10000);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!ResolveProgramArgument(argc, argv, &g_program))
        return 2;
    return RUN_ALL_TESTS();
}
