// patch.cfg on real files: the bytes written, what loading reports, and saves that
// fail (the reading rules are tested in tests/unit/test_config_format.cpp).
#include "settings/settings.h"
#include "core/status.h"
#include "res/resource.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/settings_cases.h"
#include "tests/support/test_support.h"
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>


typedef std::vector<std::string> Lines;


// An old patch.cfg that a failed save must leave as it is.
static const char kOldFile[] = "enable 0\r\nmaxfps 60\r\nsome free text\r\n";

static void ClearStatus(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_STATUS, LB_RESETCONTENT, 0, 0);
}

// The dialog only serves as the status list that the file functions report to.
class ConfigFileTest : public ::testing::Test {
protected:
    ConfigFileTest() : dir_("cfg")
    {
        g_dialog = CreateTemplateDialog();
        g_settings = DefaultSettings();
    }
    ~ConfigFileTest() { DestroyWindow(g_dialog); }
    ScopedGameDir dir_;
};

// --- Writing -----------------------------------------------------------------

struct WriteCase {
    const char* name;
    Changes settings;
    const char* bytes;
};

static const WriteCase kWriteCases[] = {
    { "defaults: twelve lines", {}, kDefaultFile },
    { "a resolution: fourteen lines",
      { { "width", 1920 }, { "height", 1080 } },
      "enable 1\r\nwidth 1920\r\nheight 1080\r\nnativefs 1\r\nconsolenoback 0\r\nconsoleoverlay 4\r\n"
      "consolewidth 126\r\nchatlines 8\r\nmenudarken 1\r\nshowgun 0\r\nmaxfps 90\r\nautofov 1\r\n"
      "dlmain 1\r\ndlrate 0\r\n" },
    { "a width without a height is not written", { { "width", 800 } }, kDefaultFile },
    { "a height without a width is not written", { { "height", 600 } }, kDefaultFile },
    { "every field changed, 32-bit limits included",
      { { "enable", 2 }, { "width", INT_MIN }, { "height", INT_MAX }, { "nativefs", 0 },
        { "consolenoback", 1 }, { "consoleoverlay", 32 }, { "consolewidth", 78 }, { "chatlines", 4 },
        { "menudarken", 0 }, { "showgun", 1 }, { "maxfps", -1 }, { "autofov", 0 }, { "dlmain", 0 },
        { "dlrate", 100 } },
      "enable 2\r\nwidth -2147483648\r\nheight 2147483647\r\nnativefs 0\r\nconsolenoback 1\r\n"
      "consoleoverlay 32\r\nconsolewidth 78\r\nchatlines 4\r\nmenudarken 0\r\nshowgun 1\r\nmaxfps -1\r\n"
      "autofov 0\r\ndlmain 0\r\ndlrate 100\r\n" },
};

// The exact bytes on disk, and the record they give back when read at start-up.
TEST_F(ConfigFileTest, WritesTheFormatAndReadsItBack)
{
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        ClearStatus(g_dialog);
        PatchSettings written = DefaultsWith(c.settings);
        g_settings = written;
        EXPECT_TRUE(SaveSettings());
        std::string bytes;
        EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(c.bytes, bytes);
        EXPECT_EQ(Lines{ kConfigWritten }, StatusLines(g_dialog));
        EXPECT_FALSE(Exists("patch.cfg.new"));

        g_settings = DefaultSettings();
        LoadSettings();
        if (written.width == 0 || written.height == 0)
            written.width = written.height = 0;  // neither line was written
        EXPECT_EQ(Describe(written), Describe(g_settings));
    }
}

// Apply rebuilds the file from the record alone: other keys and free text are
// lost, and an unticked resolution leaves no width or height behind.
TEST_F(ConfigFileTest, ApplyRebuildsTheFileFromTheRecord)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", "width 1024\r\nheight 768\r\nfov 110\r\nthe patch reads this file\r\n"
                                        "maxfps 125\r\n"));
    LoadSettings();
    ShowSettings(g_dialog);
    ASSERT_EQ(BST_CHECKED, IsDlgButtonChecked(g_dialog, IDC_SETRES));
    CheckDlgButton(g_dialog, IDC_SETRES, BST_UNCHECKED);
    CollectSettings(g_dialog);
    ASSERT_TRUE(SaveSettings());

    std::string bytes;
    ASSERT_TRUE(ReadBytes("patch.cfg", &bytes));
    EXPECT_EQ("enable 1\r\nnativefs 1\r\nconsolenoback 0\r\nconsoleoverlay 4\r\nconsolewidth 126\r\n"
              "chatlines 8\r\nmenudarken 1\r\nshowgun 0\r\nmaxfps 125\r\nautofov 1\r\ndlmain 1\r\ndlrate 0\r\n",
              bytes);
    g_settings = DefaultSettings();
    LoadSettings();
    EXPECT_EQ(0, g_settings.width);
    EXPECT_EQ(0, g_settings.height);
    EXPECT_EQ(125, g_settings.maxfps);
}

TEST_F(ConfigFileTest, SavingTwiceWritesTwice)
{
    ASSERT_FALSE(Exists("patch.cfg"));
    EXPECT_TRUE(SaveSettings());
    g_settings.maxfps = 125;
    EXPECT_TRUE(SaveSettings());
    std::string bytes;
    ASSERT_TRUE(ReadBytes("patch.cfg", &bytes));
    EXPECT_NE(std::string::npos, bytes.find("\r\nmaxfps 125\r\n")) << bytes;
    EXPECT_EQ((Lines{ kConfigWritten, kConfigWritten }), StatusLines(g_dialog));
}

// --- Reading -----------------------------------------------------------------

struct LoadCase {
    const char* name;
    bool present;  // false: there is no patch.cfg at all
    std::string bytes;
    Changes expected;  // fields that differ from the defaults afterwards
};

// A line of n bytes of x that ends in CR LF.
static std::string Filler(int n)
{
    return std::string(n - 2, 'x') + "\r\n";
}

// Lines with CR LF ends up to at least n bytes (in text mode a read of them gave
// fewer bytes than it took from the disk).
static std::string CrLfLines(int n)
{
    std::string lines;
    while ((int)lines.size() < n)
        lines += "menudarken 0\r\n";
    return lines;
}

static const int kRead = kConfigReadSize;  // the bytes the program reads at a time

static const LoadCase kLoadCases[] = {
    { "missing file", false, "", {} },
    { "empty file", true, "", {} },
    { "a value", true, "maxfps 60\r\n", { { "maxfps", 60 } } },
    // Where the program's reads end
    { "CR LF split by the end of a read", true, std::string(kRead - 1, 'x') + "\r\nmaxfps 60\r\n",
      { { "maxfps", 60 } } },
    { "a lone CR at the end of a read", true, std::string(kRead - 1, 'x') + "\rmaxfps 60\r\n", { { "maxfps", 60 } } },
    { "the 99 bytes that count run across the end of a read", true,
      Filler(kRead - 80) + "maxfps " + std::string(88, '0') + "4242" + "999\r\n", { { "maxfps", 4242 } } },
    { "a line of more than two reads, then a line", true,
      "dlrate 5 " + std::string(2 * kRead + 7, 'y') + "\r\nmaxfps 60\r\n", { { "dlrate", 5 }, { "maxfps", 60 } } },
    { "the last line ends the last full read, with no line end", true,
      std::string(kRead - 10, 'x') + "\nmaxfps 60", { { "maxfps", 60 } } },
    { "a Ctrl-Z after the first read ends the file", true,
      "maxfps 60\r\n" + Filler(kRead + 5000) + "\x1A" "dlrate 5\r\n", { { "maxfps", 60 } } },
    { "a Ctrl-Z after CR LF lines longer than a read ends the file", true,
      CrLfLines(kRead + 2000) + "\x1A" + Filler(5000) + "dlrate 5\r\n", { { "menudarken", 0 } } },
};

// A file that is there is read and reported, however empty; a missing one is not.
TEST_F(ConfigFileTest, LoadReportsAFileThatIsThere)
{
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        DeleteFileA("patch.cfg");
        if (c.present) {
            ASSERT_TRUE(WriteBytes("patch.cfg", c.bytes));
        }
        ClearStatus(g_dialog);
        g_settings = DefaultSettings();
        LoadSettings();
        EXPECT_EQ(Describe(DefaultsWith(c.expected)), Describe(g_settings));
        EXPECT_EQ(c.present ? Lines{ kConfigRead } : Lines{}, StatusLines(g_dialog));
    }
}

// --- Saves that fail ---------------------------------------------------------

// Each way of refusing leaves a handle to close afterwards, or none.
static HANDLE MakeReadOnly()
{
    SetFileAttributesA("patch.cfg", FILE_ATTRIBUTE_READONLY);
    return INVALID_HANDLE_VALUE;
}

static HANDLE HoldOpen()  // as another program would, without letting it be replaced
{
    return CreateFileA("patch.cfg", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
}

struct RefusalCase {
    const char* name;
    HANDLE (*refuse)();
    const char* line;
};

// Windows refuses to replace a read-only or open file; Wine would replace a
// read-only one, so the program checks the attribute itself.
static const RefusalCase kRefusals[] = {
    { "read-only patch.cfg", MakeReadOnly, kConfigDenied },
    { "patch.cfg held open by another program", HoldOpen, kConfigDenied },
};

TEST_F(ConfigFileTest, RefusedSaveKeepsTheOldFile)
{
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        SetFileAttributesA("patch.cfg", FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
        ClearStatus(g_dialog);
        HANDLE held = c.refuse();
        EXPECT_FALSE(SaveSettings());
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        std::string bytes;
        EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(kOldFile, bytes);
        EXPECT_FALSE(Exists("patch.cfg.new"));
        EXPECT_EQ(Lines{ c.line }, StatusLines(g_dialog));
    }
}

TEST_F(ConfigFileTest, DirectoryNamedPatchCfgIsRefused)
{
    ASSERT_TRUE(CreateDirectoryA("patch.cfg", NULL));
    EXPECT_FALSE(SaveSettings());
    EXPECT_EQ(Lines{ kConfigDenied }, StatusLines(g_dialog));
    EXPECT_NE(0u, GetFileAttributesA("patch.cfg") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(Exists("patch.cfg.new"));
}

// A game directory in which saving must fail, made by a CTest fixture
// (tests/settings/save-fault-area.sh): ZPC_SAVE_FAULT_AREA names the area, whose
// game/ is the directory; skipped.txt there instead says why this machine cannot.
class SaveFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* area = getenv("ZPC_SAVE_FAULT_AREA");
        if (!area)
            GTEST_SKIP() << "ZPC_SAVE_FAULT_AREA is not set; ctest's fixtures prepare the directory";
        std::string path = UnixPathInWine(area);
        std::string reason;
        if (ReadBytes(path + "\\skipped.txt", &reason))
            GTEST_SKIP() << reason;
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        previous_ = current;
        ASSERT_TRUE(SetCurrentDirectoryA((path + "\\game").c_str())) << path << "\\game";
        g_dialog = CreateTemplateDialog();
        g_settings = DefaultSettings();
    }
    void TearDown() override
    {
        if (g_dialog)
            DestroyWindow(g_dialog);
        g_dialog = NULL;
        if (!previous_.empty())
            SetCurrentDirectoryA(previous_.c_str());
    }

    // The save fails with line, leaves old as it was and no temporary file.
    void ExpectRefusedSave(const std::string& old, const char* line)
    {
        EXPECT_FALSE(SaveSettings());
        std::string bytes;
        EXPECT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(old, bytes);
        EXPECT_FALSE(Exists("patch.cfg.new"));
        EXPECT_EQ(Lines{ line }, StatusLines(g_dialog));
    }

    std::string previous_;
};

// A directory that takes no new file (mode 555, with root's permission override
// dropped for the file server): the temporary file cannot be created.
TEST_F(SaveFaultTest, DirectoryRefusesNewFiles)
{
    HANDLE probe = CreateFileA("probe.tmp", GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        DeleteFileA("probe.tmp");
        GTEST_SKIP() << "the directory still takes new files: Wine's file server has root's permission override";
    }
    errno = 0;
    FILE* file = fopen("patch.cfg.new", "w");
    EXPECT_TRUE(file == NULL && errno == EACCES) << "fopen gave errno " << errno << ", expected EACCES";
    if (file)
        fclose(file);
    DeleteFileA("patch.cfg.new");

    std::string old;
    ASSERT_TRUE(ReadBytes("patch.cfg", &old));
    ASSERT_FALSE(old.empty());
    ExpectRefusedSave(old, kConfigDenied);
}

// A small tmpfs filled to the last page: the temporary file is created, its
// writes fail with ENOSPC.
TEST_F(SaveFaultTest, FullDisk)
{
    DeleteFileA("filler");
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldFile));
    HANDLE filler = CreateFileA("filler", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, filler);
    static const char page[4096] = {};
    DWORD written;
    while (WriteFile(filler, page, sizeof page, &written, NULL) && written == sizeof page) {
    }
    CloseHandle(filler);
    ULARGE_INTEGER free;
    ASSERT_TRUE(GetDiskFreeSpaceExA(".", &free, NULL, NULL));
    ASSERT_EQ(0u, free.QuadPart) << "the disk is not full";

    ExpectRefusedSave(kOldFile, kConfigFailed);
    DeleteFileA("filler");
    DeleteFileA("patch.cfg");
}
