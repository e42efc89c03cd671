// CheckInstallation in this process on fixture directories: the status lines and
// their order, the old library's deletion, and that no library's code runs or stays.
#include "install/install_check.h"
#include "core/status.h"
#include "tests/install/install_fixtures.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

enum GameFile { kAbsent, kVersion121, kOtherVersion, kTooShort };
enum Library { kNoLibrary, kPatchExport, kOtherExports, kSystemCopy, kNotALibrary };

static void PutGameFiles(GameFile exe, GameFile refGl)
{
    static const std::string kExe[] = {"", SupportedExe(), ExeBytes(kExeValue, "WSOCK32.DLL"),
                                       SupportedExe().substr(0, 4096)};
    static const std::string kRefGl[] = {"", RefGlBytes(kRefGlValue), RefGlBytes(kRefGlValue - 1),
                                         RefGlBytes(kRefGlValue).substr(0, 482)};
    if (exe != kAbsent) {
        ASSERT_TRUE(WriteBytes("zelbrin.exe", kExe[exe]));
    }
    if (refGl != kAbsent) {
        ASSERT_TRUE(WriteBytes("ref_gl.dll", kRefGl[refGl]));
    }
}

// Puts a library into the current directory under name.
static void PutLibrary(Library library, const char* name)
{
    switch (library) {
    case kNoLibrary:
        return;
    case kPatchExport:
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), name, FALSE)) << GetLastError();
        return;
    case kOtherExports:
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kOtherLibrary).c_str(), name, FALSE)) << GetLastError();
        return;
    case kSystemCopy:
        ASSERT_TRUE(CopyFileA(SystemLibrary(name).c_str(), name, FALSE)) << SystemLibrary(name);
        return;
    case kNotALibrary:
        ASSERT_TRUE(WriteBytes(name, "MZ but no library\r\n"));
        return;
    }
}

// Nothing of a library may be left running, mapped or open once the check returns.
static void ExpectNoLibraryRanOrStayed(const ScopedGameDir& dir)
{
    EXPECT_EQ(Lines(), MarkersLeft()) << "a library's TLS callback or DllMain ran";
    EXPECT_EQ(Lines(), ModulesIn(dir.path())) << "modules of the game directory still loaded";
    EXPECT_EQ(Lines(), ViewsIn(dir.path())) << "views of the game directory's files still mapped";
    EXPECT_TRUE(NobodyHolds("wsock32.dll") && NobodyHolds("winmm.dll")) << "a library file is still open";
    EXPECT_TRUE(GetModuleHandleA(dir.File("wsock32.dll").c_str()) == NULL);
    EXPECT_TRUE(GetModuleHandleA(dir.File("winmm.dll").c_str()) == NULL);
}

// The dialog serves as the status list the check reports to.
class InstallCheckTest : public ::testing::Test {
protected:
    InstallCheckTest() : dir_("install") { dialog_ = g_dialog = CreateTemplateDialog(); }
    ~InstallCheckTest() { DestroyWindow(dialog_); }
    Lines Check()
    {
        g_dialog = dialog_;
        CheckInstallation();
        return StatusLines(dialog_);
    }
    ScopedGameDir dir_;
    HWND dialog_;
};

TEST(InstallCheck, EveryCombinationPostsItsLinesInOrder)
{
    struct Case {
        const char* name;
        GameFile exe, refGl;
        Library wsock32, winmm;
        Lines expected;
        bool winmmStays;
    };
    const Case cases[] = {
        {"empty directory", kAbsent, kAbsent, kNoLibrary, kNoLibrary,
         {kExeMissing, kRefGlMissing, kPatchMissing}, false},
        {"complete installation", kVersion121, kVersion121, kPatchExport, kNoLibrary, {kExeSupported}, false},
        {"complete with the old library", kVersion121, kVersion121, kPatchExport, kPatchExport,
         {kExeSupported, kOldDeleted}, false},
        {"every check posts", kOtherVersion, kOtherVersion, kOtherExports, kPatchExport,
         {kExeOther, kRefGlOther, kPatchUnknown, kOldDeleted}, false},
        {"files too short", kTooShort, kTooShort, kPatchExport, kNoLibrary, {kExeOther, kRefGlOther}, false},
        {"old library without the patch library", kVersion121, kAbsent, kNoLibrary, kPatchExport,
         {kExeSupported, kRefGlMissing, kPatchMissing, kOldDeleted}, false},
        {"system wsock32.dll copied in", kVersion121, kVersion121, kSystemCopy, kNoLibrary,
         {kExeSupported, kPatchUnknown}, false},
        {"system winmm.dll copied in", kVersion121, kVersion121, kPatchExport, kSystemCopy, {kExeSupported}, true},
        {"winmm.dll with near names only", kAbsent, kVersion121, kOtherExports, kOtherExports,
         {kExeMissing, kPatchUnknown}, true},
        {"files that are no libraries", kVersion121, kOtherVersion, kNotALibrary, kNotALibrary,
         {kExeSupported, kRefGlOther, kPatchMissing}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedGameDir dir("combination");
        HWND dialog = g_dialog = CreateTemplateDialog();
        PutGameFiles(c.exe, c.refGl);
        PutLibrary(c.wsock32, "wsock32.dll");
        PutLibrary(c.winmm, "winmm.dll");
        std::string wsock32 = Contents("wsock32.dll"), winmm = Contents("winmm.dll");

        CheckInstallation();
        EXPECT_EQ(c.expected, StatusLines(dialog));
        EXPECT_EQ(c.winmmStays, Exists("winmm.dll")) << "winmm.dll kept";
        if (c.winmmStays) {
            EXPECT_EQ(winmm, Contents("winmm.dll")) << "a winmm.dll without the export is left alone";
        }
        EXPECT_EQ(wsock32, Contents("wsock32.dll")) << "wsock32.dll is only read";
        ExpectNoLibraryRanOrStayed(dir);
        DestroyWindow(dialog);
    }
}

// The lines describe the game directory's files whether or not this process got the
// overrides (the session without them is a second run of this test): Wine's loader
// then hands out its own wsock32.dll and winmm.dll, so the patch's library gets one
// more line, and the old library is still deleted.
TEST(InstallCheckOverrides, LinesDescribeTheFolderFiles)
{
    const bool swapped = WithoutDllOverrides();
    const struct {
        const char* name;
        Library wsock32, winmm;
        Lines expected;
        bool winmmStays;
    } cases[] = {
        {"the patch's library", kPatchExport, kNoLibrary, {kExeSupported}, false},
        {"a copy of the system's wsock32.dll", kSystemCopy, kNoLibrary, {kExeSupported, kPatchUnknown}, false},
        {"the old library with the export", kPatchExport, kPatchExport, {kExeSupported, kOldDeleted}, false},
        {"a copy of the system's winmm.dll", kPatchExport, kSystemCopy, {kExeSupported}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (swapped ? ", without the overrides" : ", with the overrides"));
        ScopedGameDir dir("overrides");
        HWND dialog = g_dialog = CreateTemplateDialog();
        PutGameFiles(kVersion121, kVersion121);
        PutLibrary(c.wsock32, "wsock32.dll");
        PutLibrary(c.winmm, "winmm.dll");
        Lines expected = c.expected;
        if (swapped && c.wsock32 == kPatchExport)
            expected.insert(expected.begin() + 1, kPatchNotLoaded);

        CheckInstallation();
        EXPECT_EQ(expected, StatusLines(dialog));
        EXPECT_EQ(c.winmmStays, Exists("winmm.dll")) << "winmm.dll kept";
        ExpectNoLibraryRanOrStayed(dir);
        DestroyWindow(dialog);
    }
}

// Under Wine the line says what the game gets, which WINEDLLOVERRIDES decides first: the
// patch's wsock32.dll where it puts native first for the library's full path, "*wsock32"
// or "wsock32", Wine's own otherwise. The variable is read as Wine's loader reads it.
TEST(InstallCheckOverrides, TheGamesLoadOrderFromTheEnvironment)
{
    ScopedGameDir dir("load-order");
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    std::string path = dir.File("wsock32");
    const struct {
        std::string overrides;
        bool native;
    } cases[] = {
        { "wsock32=n,b", true },
        { "mscoree,mshtml=;wsock32,winmm=n,b", true },
        { "WSOCK32.DLL=native", true },
        { "*wsock32=n", true },
        { path + "=native,builtin", true },
        { " ; winmm , wsock32 = n ;", true },
        { "wsock32=b;wsock32=n", true },  // the later entry replaces the earlier
        { "wsock32=b,n", false },
        { "wsock32=builtin", false },
        { "wsock32=", false },  // disabled: the game gets no wsock32.dll at all
        { "wsock32=n;wsock32=b", false },
        { "winmm=n", false },  // nothing for wsock32 here, nor in the registry: Wine's own
        { "wsock32.dl=n", false },
        { "wsock3=n", false },
    };
    WCHAR saved[4096];
    DWORD length = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", saved, 4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overrides);
        ASSERT_TRUE(SetEnvironmentVariableA("WINEDLLOVERRIDES", c.overrides.c_str()));
        HWND dialog = g_dialog = CreateTemplateDialog();
        CheckInstallation();
        EXPECT_EQ(c.native ? Lines({ kExeSupported }) : Lines({ kExeSupported, kPatchNotLoaded }), StatusLines(dialog));
        DestroyWindow(dialog);
    }
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", length > 0 && length < 4096 ? saved : NULL);
    ExpectNoLibraryRanOrStayed(dir);
}

// A library whose base is taken here, not built to be moved: the system maps it
// elsewhere and leaves the relocation to the loader, which must be able to write each
// place it fixes up.
TEST(InstallCheckOverrides, LibraryWhoseBaseIsTaken)
{
    const struct {
        const char* name;
        bool headersPage;
        Lines patchLines;  // beside kExeSupported
    } cases[] = {
        { "relocations as the linker made them", false, WithoutDllOverrides() ? Lines({ kPatchNotLoaded }) : Lines() },
        { "a block for the headers' page, read-only", true, { kPatchMissing } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedGameDir dir("base-taken");
        PutGameFiles(kVersion121, kVersion121);
        MovableLibrary library = StandInRelocatedByTheLoader(c.headersPage);
        ASSERT_TRUE(WriteBytes("wsock32.dll", library.bytes));
        void* taken = VirtualAlloc((void*)(uintptr_t)library.base, library.size, MEM_RESERVE, PAGE_NOACCESS);
        MEMORY_BASIC_INFORMATION region;
        ASSERT_TRUE(VirtualQuery((void*)(uintptr_t)library.base, &region, sizeof region));
        ASSERT_NE((DWORD)MEM_FREE, region.State) << "the library's base is taken";
        HWND dialog = g_dialog = CreateTemplateDialog();
        CheckInstallation();
        Lines expected = { kExeSupported };
        expected.insert(expected.end(), c.patchLines.begin(), c.patchLines.end());
        EXPECT_EQ(expected, StatusLines(dialog));
        DestroyWindow(dialog);
        if (taken)
            VirtualFree(taken, 0, MEM_RELEASE);
    }
}

// A file of the temporary folder in the name of the check's first copy (left by another
// program, say) is neither used nor touched: the copy takes the next name.
TEST(InstallCheckOverrides, TheCopysNameTaken)
{
    ScopedGameDir dir("copy-name");
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    char temporary[MAX_PATH], taken[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(sizeof temporary, temporary));
    _snprintf(taken, sizeof taken, "%sZelbrinPatchConfig-%lu-0.dll", temporary, GetCurrentProcessId());
    taken[sizeof taken - 1] = '\0';
    ASSERT_TRUE(WriteBytes(taken, "someone else's"));
    HWND dialog = g_dialog = CreateTemplateDialog();
    CheckInstallation();
    Lines expected = { kExeSupported };
    if (WithoutDllOverrides())
        expected.push_back(kPatchNotLoaded);
    EXPECT_EQ(expected, StatusLines(dialog));
    DestroyWindow(dialog);
    std::string kept;
    EXPECT_TRUE(ReadBytes(taken, &kept) && kept == "someone else's");
    DeleteFileA(taken);
}

// Each library as the loader judges it, as wsock32.dll and as winmm.dll at once, with
// and without the overrides: the lines and the old library's fate follow the verdict.
TEST(InstallCheckOverrides, TheLoadersAnswers)
{
    const bool swapped = WithoutDllOverrides();
    for (const LoaderCase& library : LoaderCases()) {
        SCOPED_TRACE(library.name + (swapped ? ", without the overrides" : ", with the overrides"));
        ASSERT_FALSE(library.bytes.empty()) << "the stand-in has no such section";
        ScopedGameDir dir("loader");
        HWND dialog = g_dialog = CreateTemplateDialog();
        PutGameFiles(kVersion121, kVersion121);
        ASSERT_TRUE(WriteBytes("wsock32.dll", library.bytes));
        ASSERT_TRUE(WriteBytes("winmm.dll", library.bytes));
        for (const LibraryFile& other : library.others)
            ASSERT_TRUE(WriteBytes(other.name, other.bytes));
        Lines expected = LinesForBoth(library.verdict, swapped);

        CheckInstallation();
        EXPECT_EQ(expected, StatusLines(dialog));
        EXPECT_EQ(library.verdict != kWithPatch, Exists("winmm.dll")) << "winmm.dll kept";
        ExpectNoLibraryRanOrStayed(dir);
        DestroyWindow(dialog);
    }
}

// The old library stays, with its attributes, when it cannot be deleted: write-protected,
// or held open by another program (as a running game would).
TEST_F(InstallCheckTest, OldLibraryThatCannotBeDeletedStays)
{
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    PutLibrary(kPatchExport, "winmm.dll");
    ASSERT_TRUE(SetFileAttributesA("winmm.dll", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Lines({kExeSupported, kOldNotDeleted}), Check());
    DWORD attributes = GetFileAttributesA("winmm.dll");
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        << "read-only winmm.dll kept, attributes " << attributes;
    ExpectNoLibraryRanOrStayed(dir_);

    ASSERT_TRUE(SetFileAttributesA("winmm.dll", FILE_ATTRIBUTE_NORMAL));
    HANDLE held = CreateFileA("winmm.dll", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    Lines lines = Check();
    CloseHandle(held);
    EXPECT_EQ(Lines({kExeSupported, kOldNotDeleted, kExeSupported, kOldNotDeleted}), lines);
    EXPECT_TRUE(Exists("winmm.dll")) << "winmm.dll held open is kept";
    ExpectNoLibraryRanOrStayed(dir_);
}

// Held open by a program that lets others delete it, winmm.dll is only marked for
// deletion: the delete call reports success, yet the file stays until that program
// closes it. No line may say it was deleted while it is there.
TEST_F(InstallCheckTest, OldLibraryMarkedForDeletionIsNotReportedDeleted)
{
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    PutLibrary(kPatchExport, "winmm.dll");
    HANDLE held = CreateFileA("winmm.dll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    g_dialog = dialog_;
    CheckInstallation();
    Lines lines = StatusLines(dialog_);
    bool stayed = Exists("winmm.dll");
    CloseHandle(held);
    EXPECT_TRUE(stayed) << "the file stays while it is held open";
    EXPECT_EQ(Lines({kExeSupported, kOldNotDeleted}), lines);
}

// A winmm.dll that is another name of a file, or whose file wsock32.dll reaches: removed
// only where deleting the name removes nothing else and leaves the installed patch in
// place. A second name (a hard link) of a file elsewhere goes; a symbolic link stays,
// since every file call, the delete included, reaches its target (the installed patch
// or a file outside the folder); so does the file wsock32.dll is, or links to.
TEST_F(InstallCheckTest, OldLibraryThatIsAnotherName)
{
    const struct {
        const char* name;
        const char* command;  // makes winmm.dll
        bool winmmGoes;
    } cases[] = {
        {"a hard link to wsock32.dll", "ln wsock32.dll winmm.dll", false},
        {"the file a symbolic link wsock32.dll names, with a second name outside",
         "mv wsock32.dll winmm.dll && ln winmm.dll ../outside/second.dll && ln -s winmm.dll wsock32.dll", false},
        {"a hard link to a file outside", "ln ../outside/old.dll winmm.dll", true},
        {"a symbolic link to wsock32.dll", "ln -s wsock32.dll winmm.dll", false},
        {"a symbolic link to wsock32.dll, which has a second name",
         "ln wsock32.dll backup.dll && ln -s wsock32.dll winmm.dll", false},
        {"a symbolic link to a file outside", "ln -s ../outside/old.dll winmm.dll", false},
        {"a symbolic link to another file of the folder", "ln -s old.dll winmm.dll", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedGameDir dir("links");
        ASSERT_TRUE(CreateDirectoryA("outside", NULL));
        ASSERT_TRUE(CreateDirectoryA("game", NULL));
        PutLibrary(kPatchExport, "outside\\old.dll");
        ASSERT_TRUE(SetCurrentDirectoryA("game"));
        PutGameFiles(kVersion121, kVersion121);
        PutLibrary(kPatchExport, "wsock32.dll");
        PutLibrary(kPatchExport, "old.dll");
        ASSERT_TRUE(RunUnixCommand(c.command));
        HWND dialog = g_dialog = CreateTemplateDialog();

        CheckInstallation();
        EXPECT_EQ(Lines({kExeSupported, c.winmmGoes ? kOldDeleted : kOldNotDeleted}), StatusLines(dialog));
        EXPECT_EQ(!c.winmmGoes, Exists("winmm.dll"));
        std::string patch = Contents(FixtureLibrary(kPatchLibrary));
        EXPECT_TRUE(patch == Contents("wsock32.dll")) << "the installed patch is intact";
        EXPECT_TRUE(patch == Contents("old.dll")) << "the folder's other file is intact";
        EXPECT_TRUE(patch == Contents("..\\outside\\old.dll")) << "the file outside is intact";
        ExpectNoLibraryRanOrStayed(dir);
        DestroyWindow(dialog);
        RunUnixCommand("rm -f winmm.dll wsock32.dll");  // deleting a link by its name would delete its target
        SetCurrentDirectoryA(dir.path().c_str());
    }
}

// The game folder reached through a symbolic link (a games folder on another disk,
// say): winmm.dll itself is no link, and goes.
TEST_F(InstallCheckTest, OldLibraryInAFolderReachedThroughALink)
{
    ASSERT_TRUE(CreateDirectoryA("game", NULL));
    ASSERT_TRUE(RunUnixCommand("ln -s game linked"));
    ASSERT_TRUE(SetCurrentDirectoryA("linked"));
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    PutLibrary(kPatchExport, "winmm.dll");
    EXPECT_EQ(Lines({kExeSupported, kOldDeleted}), Check());
    EXPECT_FALSE(Exists("winmm.dll"));
    EXPECT_TRUE(Exists("wsock32.dll"));
    ExpectNoLibraryRanOrStayed(dir_);
    SetCurrentDirectoryA(dir_.path().c_str());
    EXPECT_TRUE(RunUnixCommand("rm linked"));  // the directory's removal would follow it
}

// A folder where nothing can be deleted (a read-only file system that
// tests/install/install-area.sh makes): Wine's delete call reports success there, yet
// the file stays; the line must say it stays.
TEST(ReadOnlyFolder, OldLibraryStaysAndSaysSo)
{
    const char* area = getenv("ZPC_READ_ONLY_AREA");
    ASSERT_TRUE(area != NULL) << "run by CTest with the area that install-area.sh made";
    std::string path = UnixPathInWine(area);
    std::string reason;
    if (ReadBytes(path + "\\skipped.txt", &reason))
        GTEST_SKIP() << reason;
    ASSERT_TRUE(SetCurrentDirectoryA((path + "\\game").c_str())) << GetLastError();
    HWND dialog = g_dialog = CreateTemplateDialog();
    CheckInstallation();
    EXPECT_EQ(Lines({kExeMissing, kRefGlMissing, kPatchMissing, kOldNotDeleted}), StatusLines(dialog));
    EXPECT_TRUE(Exists("winmm.dll")) << "nothing can be deleted here";
    EXPECT_EQ(Lines(), ViewsIn(path));
    DestroyWindow(dialog);
    SetCurrentDirectoryA("C:\\");
}

// The markers are real: loading the stand-ins normally runs their code.
TEST_F(InstallCheckTest, StandInLibrariesLeaveMarkersWhenRun)
{
    for (const char* fixture : {kPatchLibrary, kOtherLibrary}) {
        SCOPED_TRACE(fixture);
        ASSERT_TRUE(CopyFileA(FixtureLibrary(fixture).c_str(), "winmm.dll", FALSE));
        HMODULE library = LoadLibraryA(dir_.File("winmm.dll").c_str());
        ASSERT_TRUE(library != NULL) << GetLastError();
        FreeLibrary(library);
        EXPECT_EQ(Lines({"dllmain-ran.txt", "tls-ran.txt"}), MarkersLeft());
        DeleteFileA("dllmain-ran.txt");
        DeleteFileA("tls-ran.txt");
        ASSERT_TRUE(DeleteFileA("winmm.dll"));
    }
}

// The forwarders are real: GetProcAddress on one, even with the library only mapped,
// loads the library it names and runs that library's code, which then stays loaded.
TEST(InstallCheck, GetProcAddressOnAForwarderRunsItsTarget)
{
    for (const CraftedLibrary& forwarder : ForwardingLibraries()) {
        SCOPED_TRACE(forwarder.name);
        ScopedGameDir dir("forward-run");
        ASSERT_TRUE(WriteBytes("winmm.dll", forwarder.bytes));
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), kMarkerLibrary, FALSE));
        HMODULE library = LoadLibraryExA(dir.File("winmm.dll").c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_TRUE(library != NULL) << GetLastError();
        EXPECT_TRUE(GetProcAddress(library, "patch") != NULL);
        FreeLibrary(library);
        EXPECT_EQ(Lines({"dllmain-ran.txt", "tls-ran.txt"}), MarkersLeft());
        HMODULE marker = GetModuleHandleA(dir.File(kMarkerLibrary).c_str());
        EXPECT_TRUE(marker != NULL) << "the forwarder's target stays loaded";
        while (marker && FreeLibrary(marker) && GetModuleHandleA(dir.File(kMarkerLibrary).c_str()))
            ;
        DeleteFileA("dllmain-ran.txt");
        DeleteFileA("tls-ran.txt");
    }
}

// The export is read from the mapped image, never resolved: a forwarded "patch"
// counts by its name and its target, a library of the game directory, never loads.
TEST(InstallCheck, ForwardedExportCountsWithoutLoadingItsTarget)
{
    for (const CraftedLibrary& forwarder : ForwardingLibraries()) {
        SCOPED_TRACE(forwarder.name);
        ScopedGameDir dir("forward");
        HWND dialog = g_dialog = CreateTemplateDialog();
        PutGameFiles(kVersion121, kVersion121);
        ASSERT_TRUE(WriteBytes("wsock32.dll", forwarder.bytes));
        ASSERT_TRUE(WriteBytes("winmm.dll", forwarder.bytes));
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), kMarkerLibrary, FALSE));
        CheckInstallation();
        EXPECT_EQ(Lines({kExeSupported, kOldDeleted}), StatusLines(dialog));
        EXPECT_FALSE(Exists("winmm.dll"));
        EXPECT_TRUE(GetModuleHandleA(dir.File(kMarkerLibrary).c_str()) == NULL) << "marker.dll was loaded";
        ExpectNoLibraryRanOrStayed(dir);
        DestroyWindow(dialog);
    }
}

// The export names the check relies on, read from the stand-ins' export tables.
TEST(InstallFixtures, ExportTables)
{
    EXPECT_EQ(Lines({"patch"}), ExportNames(FixtureLibrary(kPatchLibrary)));
    EXPECT_EQ(Lines({"Patch", "_patch", "patch@0"}), ExportNames(FixtureLibrary(kOtherLibrary)));
    EXPECT_EQ(Lines({"patch"}), ExportNames(FixtureLibrary("fixture_forward.dll")));
    Lines system = ExportNames(SystemLibrary("wsock32.dll"));
    EXPECT_FALSE(system.empty()) << "the system's wsock32.dll has exports of its own";
    EXPECT_TRUE(std::find(system.begin(), system.end(), "patch") == system.end());
}

// Folder names that the ANSI code page (1252 here) cannot spell: the library paths
// are built from the wide current directory. Fullwidth letters would best-fit to the
// name of the ASCII twin folder beside them, whose old library must stay untouched.
TEST(InstallCheck, FolderNamesOutsideTheAnsiCodePage)
{
    const struct {
        const char* name;
        const wchar_t* folder;
    } cases[] = {
        { "Japanese", L"\x30B2\x30FC\x30E0" },
        { "Cyrillic", L"\x0418\x0433\x0440\x0430" },
        { "an emoji", L"game \xD83C\xDFAE" },
        { "fullwidth letters beside their ASCII twin", L"\xFF27\xFF21\xFF2D\xFF25" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedGameDir dir("folders");
        ASSERT_TRUE(CreateDirectoryA("GAME", NULL));
        PutLibrary(kPatchExport, "GAME\\winmm.dll");
        ASSERT_TRUE(CreateDirectoryW(c.folder, NULL)) << GetLastError();
        ASSERT_TRUE(SetCurrentDirectoryW(c.folder)) << GetLastError();
        PutGameFiles(kVersion121, kVersion121);
        PutLibrary(kPatchExport, "wsock32.dll");
        PutLibrary(kPatchExport, "winmm.dll");
        HWND dialog = g_dialog = CreateTemplateDialog();

        CheckInstallation();
        EXPECT_EQ(Lines({kExeSupported, kOldDeleted}), StatusLines(dialog));
        EXPECT_FALSE(Exists("winmm.dll")) << "this folder's old library is deleted";
        EXPECT_TRUE(Exists(dir.File("GAME\\winmm.dll"))) << "the twin folder's is untouched";
        ExpectNoLibraryRanOrStayed(dir);
        DestroyWindow(dialog);
        for (const char* name : { "zelbrin.exe", "ref_gl.dll", "wsock32.dll" })
            DeleteFileA(name);
        SetCurrentDirectoryA(dir.path().c_str());
        EXPECT_TRUE(RemoveDirectoryW(c.folder)) << GetLastError();
    }
}

// Long current directories: the library paths are never cut, so a cut path cannot
// name a file elsewhere.

// Creates directory name under the current directory and enters it, depth times.
static void EnterNew(const std::string& name, int depth = 1)
{
    for (int i = 0; i < depth; i++) {
        ASSERT_TRUE(CreateDirectoryA(name.c_str(), NULL)) << GetLastError();
        ASSERT_TRUE(SetCurrentDirectoryA(name.c_str())) << GetLastError();
    }
}

// Empties the current directory, leaves it and removes it, depth times; by
// relative names, which work where full names would be too long.
static void LeaveAndRemove(const std::string& name, int depth = 1)
{
    for (int i = 0; i < depth; i++) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA("*", &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                SetFileAttributesA(found.cFileName, FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(found.cFileName);
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        SetCurrentDirectoryA("..");
        EXPECT_TRUE(RemoveDirectoryA(name.c_str())) << name << " error " << GetLastError();
    }
}

static DWORD CurrentDirectoryLength()
{
    char directory[249];
    return GetCurrentDirectoryA(sizeof directory, directory);
}

// A directory name that makes the current directory exactly length characters long.
static std::string NameForLength(const ScopedGameDir& dir, size_t length, char fill = 'x')
{
    return std::string(length - dir.path().size() - 1, fill);
}

// 248 characters fit GetCurrentDirectoryA's 249 bytes, but the wsock32.dll path would
// need 261 of MAX_PATH's 260; cut to 260 it would name "wsock32.dl". The winmm.dll
// path needs 259 and is checked.
TEST_F(InstallCheckTest, DirectoryOf248CharactersLeavesNoRoomForTheWsock32Path)
{
    std::string name = NameForLength(dir_, 248);
    EnterNew(name);
    ASSERT_EQ(248u, CurrentDirectoryLength());
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    PutLibrary(kPatchExport, "wsock32.dl");
    PutLibrary(kPatchExport, "winmm.dll");

    EXPECT_EQ(Lines({kExeSupported, kPatchMissing, kOldDeleted}), Check());
    EXPECT_TRUE(Exists("wsock32.dll") && Exists("wsock32.dl"));
    EXPECT_FALSE(Exists("winmm.dll"));
    ExpectNoLibraryRanOrStayed(dir_);
    LeaveAndRemove(name);
}

// Longer than 248 characters, GetCurrentDirectoryA reports the size it would need;
// cut to 248 characters, the path would name the libraries of the sibling directory
// whose name is the same but for the last character.
TEST_F(InstallCheckTest, DirectoryLongerThan248CharactersIsNotCut)
{
    std::string sibling = NameForLength(dir_, 248);
    EnterNew(sibling);
    PutLibrary(kPatchExport, "wsock32.dll");
    PutLibrary(kPatchExport, "winmm.dll");
    SetCurrentDirectoryA("..");

    for (size_t length : {249u, 259u}) {
        SCOPED_TRACE(length);
        std::string name = sibling + std::string(length - 248, 'y');
        EnterNew(name);
        ASSERT_EQ(length + 1, CurrentDirectoryLength());
        PutGameFiles(kVersion121, kOtherVersion);
        PutLibrary(kPatchExport, "wsock32.dll");
        PutLibrary(kPatchExport, "winmm.dll");
        HWND dialog = g_dialog = CreateTemplateDialog();

        CheckInstallation();
        EXPECT_EQ(Lines({kExeSupported, kRefGlOther, kPatchMissing}), StatusLines(dialog));
        EXPECT_TRUE(Exists("winmm.dll")) << "winmm.dll is not checked";
        EXPECT_TRUE(Exists(dir_.File(sibling.c_str()) + "\\winmm.dll")) << "the sibling's winmm.dll is untouched";
        ExpectNoLibraryRanOrStayed(dir_);
        DestroyWindow(dialog);
        LeaveAndRemove(name);
    }
}

// Beyond MAX_PATH GetCurrentDirectoryA gives 0 whatever the buffer, while files are
// still opened by bare name.
TEST_F(InstallCheckTest, UnreadableCurrentDirectory)
{
    const std::string level = "abcdefghijklmnopqrstuvwxyz";
    const int depth = 12;
    EnterNew(level, depth);
    char large[1024];
    SetLastError(0);
    ASSERT_EQ(0u, GetCurrentDirectoryA(sizeof large, large));
    EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
    PutGameFiles(kVersion121, kVersion121);
    PutLibrary(kPatchExport, "wsock32.dll");
    PutLibrary(kPatchExport, "winmm.dll");

    EXPECT_EQ(Lines({kExeSupported, kPatchMissing}), Check());
    EXPECT_TRUE(Exists("winmm.dll")) << "winmm.dll is not checked";
    ExpectNoLibraryRanOrStayed(dir_);
    LeaveAndRemove(level, depth);
}
