// What a player, a download or a save that died can leave under the names a save
// writes its temporary file under: links to files outside and inside the game
// directory, a folder, a pipe, a link to a device, a read-only file and a file cut
// short. A save writes, renames and deletes none of them nor what they point to,
// and still puts the new patch.cfg in place, with one exception: a file that only a
// save that died can have left (a regular file of the game folder under a name of
// the series, not written for ten minutes), which it deletes. Wine follows links for
// every file operation and shows none of them, so the leftovers are made, aged and
// compared from the Unix side by tests/settings/leftovers.sh, whose path is the
// first argument.
#include "settings/settings.h"
#include "core/status.h"
#include "res/resource.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <stdio.h>

static std::string g_script;

// The names a save tries for its temporary file, in this order: patch.cfg.new, then
// patch.cfg.new1 up to patch.cfg.new999.
static const int kTempNameCount = 1000;
static std::string TempName(int n)
{
    return n == 0 ? "patch.cfg.new" : "patch.cfg.new" + std::to_string(n);
}
// The leftovers of a test stand under the first names; the save takes the next.
static const int kLeftNames = 9;

// The kinds of leftover that tests/settings/leftovers.sh makes.
static const struct {
    const char* kind;
    const char* name;
} kLeftovers[] = {
    { "outside-symlink", "a symbolic link to a file outside the game directory" },
    { "outside-hardlink", "a hard link to a file outside the game directory" },
    { "inside-symlink", "a symbolic link to another file of the game directory" },
    { "folder", "a folder with a file in it" },
    { "fifo", "a named pipe" },
    { "device-link", "a link to a device that never ends" },
    { "read-only", "a read-only file" },
    { "cut-short", "a file cut short, as a save that died leaves it" },
};
static const int kLeftoverCount = sizeof kLeftovers / sizeof kLeftovers[0];

static const char kOldFile[] = "enable 0\r\nmaxfps 60\r\n";

// An area of its own: game/ is the current directory, away/ lies beside it.
class SaveLeftoverTest : public ::testing::Test {
protected:
    SaveLeftoverTest() : area_("leftovers")
    {
        WriteBytes("leftovers-area", "");  // the script works only beside this
        CreateDirectoryA("game", NULL);
        SetCurrentDirectoryA("game");
        g_dialog = CreateTemplateDialog();
        g_settings = DefaultSettings();
    }
    ~SaveLeftoverTest()
    {
        DestroyWindow(g_dialog);
        // Removed from the Unix side: a delete under Wine would remove what a link names.
        Unix("clean");
    }

    // Runs leftovers.sh with args in game/; its exit status passes through a file
    // beside game/, where the snapshots do not see it.
    bool Unix(const std::string& args)
    {
        bool ok = RunUnixCommand("/bin/sh '" + g_script + "' " + args, "../unix-done.txt");
        EXPECT_TRUE(ok) << "leftovers.sh " << args;
        return ok;
    }

    // Leftovers of the kinds given (the list repeated as needed) under the first
    // count temporary names, beside an old patch.cfg; what they all are then.
    std::string Leave(const std::vector<int>& kinds, int count)
    {
        EXPECT_TRUE(WriteBytes("patch.cfg", kOldFile));
        std::string args = "make";
        for (int i = 0; i < count; i++)
            args += std::string(" ") + kLeftovers[kinds[i % kinds.size()]].kind + " " + TempName(i);
        Unix(args);
        return Snapshot();
    }

    std::string Snapshot()
    {
        Unix("snapshot snapshot.txt");
        return Contents(area_.File("snapshot.txt"));
    }

    // One save: its lines, and whether patch.cfg then holds what it wrote or the old file.
    void ExpectSave(const char* line, const char* file)
    {
        SendDlgItemMessageA(g_dialog, IDC_STATUS, LB_RESETCONTENT, 0, 0);
        EXPECT_EQ(line == kConfigWritten, SaveSettings());
        EXPECT_EQ(Lines{ line }, StatusLines(g_dialog));
        EXPECT_EQ(file, Contents("patch.cfg"));
    }

    ScopedGameDir area_;
};

// The lines of a snapshot that are about the entry name of game/, left out.
static std::string WithoutEntry(const std::string& snapshot, const std::string& name)
{
    std::string kept, line, path = "./" + name;
    for (size_t start = 0, end; start < snapshot.size(); start = end + 1) {
        end = snapshot.find('\n', start);
        if (end == std::string::npos)
            end = snapshot.size();
        line = snapshot.substr(start, end - start);
        bool about = line.compare(0, path.size() + 1, path + " ") == 0  // find's line
                     || (line.size() > path.size() + 2
                         && line.compare(line.size() - path.size() - 2, std::string::npos, "  " + path) == 0);
        if (!about)
            kept += line + "\n";
    }
    return kept;
}

// One leftover at a time, aged: a save deletes a stale file that only a save of
// its own can have left, and nothing else (neither what a link names nor a link).
TEST_F(SaveLeftoverTest, StaleFilesOfDeadSavesAreRemoved)
{
    static const struct {
        const char* what;
        const char* kind;
        const char* name;
        int minutes;  // since it was last written; below 0, ahead of the clock (set back since)
        bool held;    // open elsewhere, as by a save still writing it
        bool removed;
    } cases[] = {
        { "a save's file from an hour ago", "cut-short", "patch.cfg.new", 60, false, true },
        { "under the last name", "cut-short", "patch.cfg.new999", 60, false, true },
        { "eleven minutes old", "cut-short", "patch.cfg.new7", 11, false, true },
        { "nine minutes old", "cut-short", "patch.cfg.new", 9, false, false },
        { "just written", "cut-short", "patch.cfg.new", 0, false, false },
        { "written an hour ahead of the clock", "cut-short", "patch.cfg.new", -60, false, false },
        { "held open", "cut-short", "patch.cfg.new", 60, true, false },
        { "a name past the series", "cut-short", "patch.cfg.new1000", 60, false, false },
        { "a name with a leading zero", "cut-short", "patch.cfg.new01", 60, false, false },
        { "a name the series lacks", "cut-short", "patch.cfg.newer", 60, false, false },
        { "a name in capitals", "cut-short", "PATCH.CFG.NEW", 60, false, false },
        { "a read-only file", "read-only", "patch.cfg.new", 60, false, false },
        { "a link to an old file outside", "outside-symlink", "patch.cfg.new", 60, false, false },
        { "a second name of an old file outside", "outside-hardlink", "patch.cfg.new", 60, false, false },
        { "a link to an old file of the folder", "inside-symlink", "patch.cfg.new", 60, false, false },
        { "a link to an old file whose name begins with its own", "longer-name-link", "patch.cfg.new", 60, false,
          false },
        { "a link to an old file of its name in another folder", "away-leftover", "patch.cfg.new", 60, false, false },
        { "an old folder", "folder", "patch.cfg.new", 60, false, false },
        { "an old pipe", "fifo", "patch.cfg.new", 60, false, false },
        { "a link to an old device", "device-link", "patch.cfg.new", 60, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Unix("clean");
        EXPECT_TRUE(WriteBytes("patch.cfg", kOldFile));
        Unix(std::string("make ") + c.kind + " " + c.name);
        if (c.minutes)
            Unix("age " + std::to_string(c.minutes) + " " + c.name);
        std::string before = Snapshot();
        HANDLE held = c.held ? CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                           OPEN_EXISTING, 0, NULL)
                             : INVALID_HANDLE_VALUE;
        EXPECT_EQ(c.held, held != INVALID_HANDLE_VALUE);
        ExpectSave(kConfigWritten, kDefaultFile);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(c.removed ? WithoutEntry(before, c.name) : before, Snapshot())
            << (c.removed ? "only the leftover was to go" : "the leftover or what it names changed");
    }
}

// Each kind under the first names: the save takes the next one.
TEST_F(SaveLeftoverTest, LeftoversAreLeftAlone)
{
    for (int k = 0; k < kLeftoverCount; k++) {
        SCOPED_TRACE(kLeftovers[k].name);
        Unix("clean");
        std::string before = Leave({ k }, kLeftNames);
        ExpectSave(kConfigWritten, kDefaultFile);
        EXPECT_EQ(before, Snapshot()) << "the leftovers or what they name changed";
        EXPECT_FALSE(Exists(TempName(kLeftNames))) << "the save's own file stayed behind";
    }
}

// A rename refused (the game holds patch.cfg open) ends in the clean-up, which
// deletes the save's own file and nothing else; once the file is free the save
// goes through.
TEST_F(SaveLeftoverTest, RefusedRenameDeletesOnlyTheSavesOwnFile)
{
    std::vector<int> kinds;
    for (int k = 0; k < kLeftoverCount; k++)
        kinds.push_back(k);
    std::string before = Leave(kinds, kLeftoverCount);
    HANDLE held = CreateFileA("patch.cfg", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ExpectSave(kConfigDenied, kOldFile);
    CloseHandle(held);
    EXPECT_EQ(before, Snapshot()) << "the leftovers or what they name changed";
    for (int i = kLeftoverCount; i < kLeftoverCount + 3; i++)
        EXPECT_FALSE(Exists(TempName(i))) << TempName(i);

    ExpectSave(kConfigWritten, kDefaultFile);
    EXPECT_EQ(before, Snapshot()) << "the leftovers or what they name changed";
}

// Every temporary name but the last taken, and every one (links to one file
// outside, too many to name on a command line): the save takes the last name, the
// longest, or fails, and touches none of them. The files of as many saves that died
// an hour ago are all removed, and the save goes through.
TEST_F(SaveLeftoverTest, ManyNamesTaken)
{
    static const struct {
        const char* kind;
        int minutes;  // since they were last written
        int taken;
        const char* line;
        const char* file;
        bool removed;
    } cases[] = {
        { "outside-symlink", 0, kTempNameCount - 1, kConfigWritten, kDefaultFile, false },
        { "outside-symlink", 0, kTempNameCount, kConfigFailed, kOldFile, false },
        { "cut-short", 60, kTempNameCount, kConfigWritten, kDefaultFile, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taken << " names taken by " << c.kind);
        Unix("clean");
        EXPECT_TRUE(WriteBytes("patch.cfg", kOldFile));
        Unix(std::string("fill ") + c.kind + " " + std::to_string(c.taken));
        if (c.minutes)
            Unix("age " + std::to_string(c.minutes) + " patch.cfg.new*");
        std::string before = Snapshot();
        ExpectSave(c.line, c.file);
        std::string after = Snapshot();
        if (c.removed)
            EXPECT_EQ(std::string::npos, after.find("./patch.cfg.new")) << "leftovers stayed:\n" << after;
        else
            EXPECT_EQ(before, after) << "the leftovers or what they name changed";
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s LEFTOVERS_SCRIPT\n", argv[0]);
        return 2;
    }
    g_script = argv[1];
    return RUN_ALL_TESTS();
}
