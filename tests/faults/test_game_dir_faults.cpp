// What a player can leave in the game directory, run through the real main dialog:
// directories, locked, read-only, empty and foreign files under the names the
// program uses. Each yields the program's status lines and loses no data.
#include "core/status.h"
#include "res/resource.h"
#include "app/main_dialog.h"
#include "settings/settings.h"
#include "tests/faults/pe_image.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <algorithm>
#include <gtest/gtest.h>

// A file that a player edited: not what the program would write.
static const char kOldConfig[] = "enable 1\r\nmaxfps 125\r\n// my own note\r\nconsolewidth 100\r\n";

static std::string Show(const Lines& lines)
{
    std::string shown;
    for (const std::string& line : lines)
        shown += "\n  \"" + line + "\"";
    return lines.empty() ? "  (none)" : shown;
}

// The defaults as the start-up leaves them: a resolution not forced is shown as
// 1024 x 768 in the list.
static PatchSettings StartedDefaults()
{
    PatchSettings settings = DefaultSettings();
    settings.width = 1024;
    settings.height = 768;
    return settings;
}

static bool IsStartedDefaults(const PatchSettings& settings)
{
    PatchSettings defaults = StartedDefaults();
    return memcmp(&defaults, &settings, sizeof settings) == 0;
}

// A fresh game directory and the default settings; the real template driven by the
// real MainDlgProc, started when the directory holds what the test put there.
class GameDirFaultTest : public ::testing::Test {
protected:
    GameDirFaultTest() : dir_("faults"), dialog_(NULL)
    {
        g_instance = GetModuleHandleA(NULL);
        g_settings = DefaultSettings();
    }
    ~GameDirFaultTest()
    {
        if (dialog_)
            DestroyWindow(dialog_);
        PumpMessages();
    }

    // The status lines of the start-up sequence.
    Lines Start()
    {
        dialog_ = CreateTemplateDialog(MainDlgProc);
        EXPECT_TRUE(dialog_ != NULL);
        return StatusLines(dialog_);
    }

    // The lines that one press of Apply adds.
    Lines Apply()
    {
        size_t before = StatusLines(dialog_).size();
        SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog_, IDC_APPLY));
        PumpMessages();
        Lines lines = StatusLines(dialog_);
        return Lines(lines.begin() + (std::min)(before, lines.size()), lines.end());
    }

    ScopedGameDir dir_;
    HWND dialog_;
};

// The installation check's lines of a directory that holds none of the game's files.

TEST_F(GameDirFaultTest, PatchCfgThatIsADirectory)
{
    ASSERT_TRUE(CreateDirectoryA("patch.cfg", NULL));
    ASSERT_TRUE(WriteBytes("patch.cfg\\notes.txt", "kept"));

    Lines start = Start();
    EXPECT_EQ(kEmptyDirectoryLines, start) << "a directory cannot be read as patch.cfg:" << Show(start);
    EXPECT_TRUE(IsStartedDefaults(g_settings)) << "the defaults stay";

    Lines applied = Apply();
    EXPECT_EQ(Lines{ kConfigDenied }, applied) << Show(applied);
    EXPECT_TRUE(IsDirectory("patch.cfg")) << "the directory is left as it was";
    EXPECT_EQ("kept", Contents("patch.cfg\\notes.txt"));
    EXPECT_FALSE(Exists("patch.cfg.new")) << "no temporary file is left behind";
}

// Whether name opens as something other than a file on disk (a device or a pipe).
static bool IsSpecialFile(const char* name)
{
    HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool special = GetFileType(file) != FILE_TYPE_DISK;
    CloseHandle(file);
    return special;
}

// Under Wine a device node, a link to one, or a pipe can stand as patch.cfg. None is
// read (one that never ends would hang the start-up), and Apply refuses each at once
// with a line, leaving it as it is.
TEST_F(GameDirFaultTest, PatchCfgThatIsNoRegularFile)
{
    const struct {
        const char* name;
        const char* command;
    } nodes[] = {
        { "a link to a device that never ends", "ln -s /dev/zero patch.cfg" },
        { "a link to an empty device", "ln -s /dev/null patch.cfg" },
        { "a character device", "mknod patch.cfg c 1 3" },
        { "a named pipe", "mkfifo patch.cfg" },
    };
    for (const auto& node : nodes) {
        ScopedGameDir dir("faults-node");
        g_settings = DefaultSettings();
        ASSERT_TRUE(RunUnixCommand(node.command)) << node.name;
        ASSERT_TRUE(IsSpecialFile("patch.cfg")) << node.name;

        Lines start = Start();
        EXPECT_EQ(kEmptyDirectoryLines, start) << node.name << ": not read" << Show(start);
        EXPECT_TRUE(IsStartedDefaults(g_settings)) << node.name << ": the defaults stay";
        Lines applied = Apply();
        DestroyWindow(dialog_);
        dialog_ = NULL;
        EXPECT_EQ(Lines{ kConfigFailed }, applied) << node.name << Show(applied);
        EXPECT_TRUE(IsSpecialFile("patch.cfg")) << node.name << " is left as it was";
        EXPECT_FALSE(Exists("patch.cfg.new")) << node.name << ": no temporary file is left behind";
        RunUnixCommand("rm -f patch.cfg");
    }
}

// The same nodes under the libraries' names: opened and found empty, no library; the
// start-up neither waits for a pipe's writer nor reads a device that never ends.
TEST_F(GameDirFaultTest, LibrariesThatAreNoRegularFile)
{
    const char* const nodes[] = { "ln -s /dev/zero NAME", "mknod NAME c 1 3", "mkfifo NAME" };
    for (const char* node : nodes) {
        ScopedGameDir dir("faults-library-node");
        for (const char* name : { "wsock32.dll", "winmm.dll" })
            ASSERT_TRUE(RunUnixCommand(Replace(node, "NAME", name))) << node;
        ASSERT_TRUE(IsSpecialFile("wsock32.dll") && IsSpecialFile("winmm.dll")) << node;

        Lines start = Start();
        DestroyWindow(dialog_);
        dialog_ = NULL;
        EXPECT_EQ(kEmptyDirectoryLines, start) << node << Show(start);
        EXPECT_TRUE(IsSpecialFile("winmm.dll")) << node << ": winmm.dll is left as it was";
        RunUnixCommand("rm -f wsock32.dll winmm.dll");
    }
}

TEST_F(GameDirFaultTest, ReadOnlyPatchCfg)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldConfig));
    ASSERT_TRUE(SetFileAttributesA("patch.cfg", FILE_ATTRIBUTE_READONLY));

    Lines start = Start();
    EXPECT_EQ((Lines{ kExeMissing, kRefGlMissing, kPatchMissing, kConfigRead }), start) << Show(start);
    EXPECT_EQ(125, g_settings.maxfps) << "a read-only file is read";

    for (int press = 1; press <= 2; press++) {
        Lines applied = Apply();
        EXPECT_EQ(Lines{ kConfigDenied }, applied) << "press " << press << ":" << Show(applied);
    }
    EXPECT_EQ(kOldConfig, Contents("patch.cfg")) << "the old file is intact";
    EXPECT_TRUE(GetFileAttributesA("patch.cfg") & FILE_ATTRIBUTE_READONLY) << "and still read-only";
    EXPECT_FALSE(Exists("patch.cfg.new")) << "no temporary file is left behind";
}

// Held open by another program: without any sharing (an editor or a backup tool
// that locks it), and with read and write sharing (how the C library opens it,
// so how the running game would hold it). Neither may be replaced behind its back;
// the platform calls the refusal access denied (Wine) or a sharing violation.
TEST_F(GameDirFaultTest, LockedPatchCfg)
{
    const struct {
        const char* name;
        DWORD share;
    } locks[] = {
        { "no sharing", 0 },
        { "read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE },
    };
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldConfig));
    Start();
    for (const auto& lock : locks) {
        HANDLE held = CreateFileA("patch.cfg", GENERIC_READ | GENERIC_WRITE, lock.share, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held) << lock.name;
        Lines applied = Apply();
        CloseHandle(held);

        ASSERT_EQ(1u, applied.size()) << lock.name << ": one line per Apply:" << Show(applied);
        EXPECT_TRUE(applied[0] == kConfigDenied || applied[0] == kConfigFailed)
            << lock.name << ": expected \"" << kConfigDenied << "\" or \"" << kConfigFailed << "\", got \""
            << applied[0] << "\"";
        EXPECT_EQ(kOldConfig, Contents("patch.cfg")) << lock.name << ": the old file is intact";
        EXPECT_FALSE(Exists("patch.cfg.new")) << lock.name << ": no temporary file is left behind";
    }
    Lines applied = Apply();
    EXPECT_EQ(Lines{ kConfigWritten }, applied) << "once the file is free again:" << Show(applied);
}

// The save writes a file of its own first and renames it over patch.cfg: a stale
// file or a directory under the temporary name is left as it is, and Apply still
// writes patch.cfg (tests/settings/test_save_leftovers.cpp has every kind of leftover).
TEST_F(GameDirFaultTest, LeftoverTemporaryName)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldConfig));
    ASSERT_TRUE(WriteBytes("patch.cfg.new", "width 1\r\n"));
    ASSERT_TRUE(CreateDirectoryA("patch.cfg.new1", NULL));
    Start();
    Lines applied = Apply();
    EXPECT_EQ(Lines{ kConfigWritten }, applied) << Show(applied);
    EXPECT_NE(kOldConfig, Contents("patch.cfg")) << "patch.cfg is the new file";
    EXPECT_EQ("width 1\r\n", Contents("patch.cfg.new")) << "the stale file is left as it was";
    EXPECT_TRUE(IsDirectory("patch.cfg.new1")) << "the directory is left as it was";
}

TEST_F(GameDirFaultTest, LockedAtStartUpIsNotRead)
{
    ASSERT_TRUE(WriteBytes("patch.cfg", kOldConfig));
    HANDLE held = CreateFileA("patch.cfg", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    Lines start = Start();
    CloseHandle(held);
    EXPECT_EQ(kEmptyDirectoryLines, start) << "a file that cannot be opened gives no line:" << Show(start);
    EXPECT_EQ(90, g_settings.maxfps) << "the defaults stay";
    EXPECT_EQ(kOldConfig, Contents("patch.cfg"));
}

TEST_F(GameDirFaultTest, GameFilesThatAreDirectories)
{
    const char* names[] = { "zelbrin.exe", "ref_gl.dll", "wsock32.dll", "winmm.dll" };
    for (const char* name : names)
        ASSERT_TRUE(CreateDirectoryA(name, NULL)) << name;

    Lines start = Start();
    EXPECT_EQ(kEmptyDirectoryLines, start) << Show(start);
    for (const char* name : names)
        EXPECT_TRUE(IsDirectory(name)) << name << " is left as it was";

    Lines applied = Apply();
    EXPECT_EQ(Lines{ kConfigWritten }, applied) << Show(applied);
    EXPECT_EQ(kDefaultFile, Contents("patch.cfg"));
}

TEST_F(GameDirFaultTest, AnEmptyFileOfEachName)
{
    const char* names[] = { "patch.cfg", "zelbrin.exe", "ref_gl.dll", "wsock32.dll", "winmm.dll" };
    for (const char* name : names)
        ASSERT_TRUE(WriteBytes(name, "")) << name;

    Lines start = Start();
    EXPECT_EQ((Lines{ kExeOther, kRefGlOther, kPatchMissing, kConfigRead }),
              start)
        << Show(start);
    EXPECT_TRUE(IsStartedDefaults(g_settings)) << "the defaults stay";
    EXPECT_TRUE(Exists("winmm.dll")) << "an empty winmm.dll is no old patch library: it stays";

    Lines applied = Apply();
    EXPECT_EQ(Lines{ kConfigWritten }, applied) << Show(applied);
    EXPECT_EQ(kDefaultFile, Contents("patch.cfg"));
    for (size_t i = 1; i < sizeof names / sizeof names[0]; i++)
        EXPECT_EQ("", Contents(names[i])) << names[i] << " is left as it was";
}

// Libraries made in memory; the 32-bit ones show that the images themselves load.
struct LibraryCase {
    const char* name;
    std::string bytes;
};

static std::vector<LibraryCase> Libraries()
{
    return {
        { "text file", "This is not a library.\r\n" },
        { "empty file", "" },
        { "64-bit library exporting patch", MakeDllImage(kPe32Plus, "patch") },
        { "64-bit library without exports", MakeDllImage(kPe32Plus, NULL) },
        { "32-bit library without the export", MakeDllImage(kPe32, "other") },
        { "32-bit library exporting patch", MakeDllImage(kPe32, "patch") },
    };
}

TEST_F(GameDirFaultTest, ForeignPatchLibraries)
{
    const char* expected[] = { kPatchMissing, kPatchMissing, kPatchMissing, kPatchMissing, kPatchUnknown, NULL };
    std::vector<LibraryCase> libraries = Libraries();
    for (size_t i = 0; i < libraries.size(); i++) {
        const LibraryCase& library = libraries[i];
        ScopedGameDir dir("faults-wsock32");
        ASSERT_TRUE(WriteBytes("wsock32.dll", library.bytes));
        Lines start = Start();
        DestroyWindow(dialog_);
        dialog_ = NULL;

        Lines wanted = { kExeMissing, kRefGlMissing };
        if (expected[i])
            wanted.push_back(expected[i]);
        EXPECT_EQ(wanted, start) << "wsock32.dll: " << library.name << Show(start);
        EXPECT_EQ(library.bytes, Contents("wsock32.dll")) << library.name << " is left as it was";
    }
}

// Only a library that loads and exports "patch" is an old patch library to delete.
TEST_F(GameDirFaultTest, ForeignOldLibraries)
{
    std::vector<LibraryCase> libraries = Libraries();
    for (size_t i = 0; i < libraries.size(); i++) {
        const LibraryCase& library = libraries[i];
        bool old = i + 1 == libraries.size();
        ScopedGameDir dir("faults-winmm");
        ASSERT_TRUE(WriteBytes("winmm.dll", library.bytes));
        Lines start = Start();
        DestroyWindow(dialog_);
        dialog_ = NULL;

        Lines wanted = kEmptyDirectoryLines;
        if (old)
            wanted.push_back(kOldDeleted);
        EXPECT_EQ(wanted, start) << "winmm.dll: " << library.name << Show(start);
        if (old)
            EXPECT_FALSE(Exists("winmm.dll")) << library.name << " is deleted";
        else
            EXPECT_EQ(library.bytes, Contents("winmm.dll")) << library.name << " is left as it was";
    }
}

// Files that are no settings file at all: read without a crash, the defaults stay
// where nothing matched, and Apply replaces them.
TEST_F(GameDirFaultTest, PatchCfgOfForeignContent)
{
    std::string garbage;
    unsigned seed = 1121;
    for (int i = 0; i < 1 << 20; i++) {
        seed = seed * 1103515245u + 12345u;
        garbage += (char)(seed >> 16);
    }
    std::string utf16 = "\xFF\xFE";
    for (const char* c = "enable 0\r\nmaxfps 60\r\n"; *c; c++)
        utf16 += std::string(1, *c) + '\0';
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        { "a megabyte of binary garbage", garbage },
        { "saved as UTF-16 by an editor", utf16 },
        { "one line of a megabyte", std::string(1 << 20, 'm') },
        { "zero bytes as a lost write leaves them", std::string(4096, '\0') },
    };
    for (const auto& file : files) {
        ScopedGameDir dir("faults-cfg");
        g_settings = DefaultSettings();
        ASSERT_TRUE(WriteBytes("patch.cfg", file.bytes));
        Lines start = Start();
        EXPECT_EQ((Lines{ kExeMissing, kRefGlMissing, kPatchMissing, kConfigRead }), start) << file.name << Show(start);
        if (file.bytes != garbage) {
            EXPECT_TRUE(IsStartedDefaults(g_settings)) << file.name;
        }
        Lines applied = Apply();
        DestroyWindow(dialog_);
        dialog_ = NULL;
        EXPECT_EQ(Lines{ kConfigWritten }, applied) << file.name << Show(applied);
    }
}
