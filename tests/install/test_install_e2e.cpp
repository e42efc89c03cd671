// The built program started in game directories: its status list, read from this
// process, and the files it leaves. The program's path is the first argument.
#include "res/resource.h"
#include "tests/e2e/remote.h"
#include "tests/install/install_fixtures.h"
#include "tests/support/expected.h"
#include "tests/support/probes.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>

static std::string g_program;

// Starts the program in dir, reads the status list once the dialog shows, and
// closes it as the close button would. Once the dialog shows, the program holds
// nothing of the game directory: no module, no view, no open library file.
static void ExpectRun(const std::string& dir, const Lines& expected)
{
    RemoteApp app;
    ZeroMemory(&app, sizeof app);
    std::string error;
    ASSERT_TRUE(StartRemote(g_program, dir, 10000, &app, &error)) << error;
    EXPECT_EQ(expected, RemoteListLines(app.dialog, IDC_STATUS));
    EXPECT_EQ(Lines(), ModulesIn(dir, app.process.dwProcessId)) << "modules of the game directory loaded";
    EXPECT_EQ(Lines(), ViewsIn(dir, app.process.hProcess)) << "views of the game directory's files";
    EXPECT_TRUE(NobodyHolds("wsock32.dll") && NobodyHolds("winmm.dll")) << "a library file is still open";
    PostMessageA(app.dialog, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(WaitForRemoteExit(&app, 10000, &code)) << "still running after IDCANCEL; terminated";
    EXPECT_EQ(0u, code);
    StopRemote(&app, 10000);
    EXPECT_EQ(Lines(), MarkersLeft()) << "a library's TLS callback or DllMain ran";
}

TEST(InstallEndToEnd, EmptyDirectory)
{
    ScopedGameDir dir("e2e-empty");
    ExpectRun(dir.path(), kEmptyDirectoryLines);
}

TEST(InstallEndToEnd, CompleteInstallation)
{
    ScopedGameDir dir("e2e-complete");
    ASSERT_TRUE(WriteBytes("zelbrin.exe", SupportedExe()));
    ASSERT_TRUE(WriteBytes("ref_gl.dll", RefGlBytes(kRefGlValue)));
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
    ASSERT_TRUE(WriteBytes("patch.cfg", "enable 1\r\nmaxfps 125\r\n"));
    ExpectRun(dir.path(), {kExeSupported, kConfigRead});
    EXPECT_TRUE(Exists("wsock32.dll"));
}

// The old library goes before the settings are read, and the real program's own
// modules do not hide the game directory's winmm.dll.
TEST(InstallEndToEnd, CompleteInstallationWithTheOldLibrary)
{
    ScopedGameDir dir("e2e-old");
    ASSERT_TRUE(WriteBytes("zelbrin.exe", SupportedExe()));
    ASSERT_TRUE(WriteBytes("ref_gl.dll", RefGlBytes(kRefGlValue)));
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "winmm.dll", FALSE));
    ASSERT_TRUE(WriteBytes("patch.cfg", "enable 1\r\n"));
    ExpectRun(dir.path(), {kExeSupported, kOldDeleted, kConfigRead});
    EXPECT_FALSE(Exists("winmm.dll"));
}

static void PutCompleteGame()
{
    ASSERT_TRUE(WriteBytes("zelbrin.exe", SupportedExe()));
    ASSERT_TRUE(WriteBytes("ref_gl.dll", RefGlBytes(kRefGlValue)));
}

// Libraries whose "patch" forwards to a library in the game directory: the export
// counts, the target never runs or loads.
TEST(InstallEndToEnd, ForwardedExportNeverRunsItsTarget)
{
    for (const CraftedLibrary& forwarder : ForwardingLibraries()) {
        SCOPED_TRACE(forwarder.name);
        ScopedGameDir dir("e2e-forward");
        PutCompleteGame();
        ASSERT_TRUE(WriteBytes("wsock32.dll", forwarder.bytes));
        ASSERT_TRUE(WriteBytes("winmm.dll", forwarder.bytes));
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), kMarkerLibrary, FALSE));
        ExpectRun(dir.path(), {kExeSupported, kOldDeleted});
    }
}

// The lines describe the game directory's files whether or not the program gets the
// overrides (the session without them is a second run of this test): Wine's loader
// then hands out its own wsock32.dll and winmm.dll, so the patch's library gets one
// more line, and the old library is still deleted.
TEST(InstallEndToEndOverrides, LinesDescribeTheFolderFiles)
{
    const bool swapped = WithoutDllOverrides();
    const struct {
        const char* name;
        const char* wsock32;  // a stand-in, or NULL for a copy of the system's
        const char* winmm;    // the same, or "" for none
        Lines expected;
        bool winmmStays;
    } cases[] = {
        { "the patch's library", kPatchLibrary, "", { kExeSupported }, false },
        { "a copy of the system's wsock32.dll", NULL, "", { kExeSupported, kPatchUnknown }, false },
        { "the old library with the export", kPatchLibrary, kPatchLibrary, { kExeSupported, kOldDeleted }, false },
        { "a copy of the system's winmm.dll", kPatchLibrary, NULL, { kExeSupported }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (swapped ? ", without the overrides" : ", with the overrides"));
        ScopedGameDir dir("e2e-overrides");
        PutCompleteGame();
        std::string wsock32 = c.wsock32 ? FixtureLibrary(c.wsock32) : SystemLibrary("wsock32.dll");
        ASSERT_TRUE(CopyFileA(wsock32.c_str(), "wsock32.dll", FALSE));
        if (!c.winmm || *c.winmm) {
            std::string winmm = c.winmm ? FixtureLibrary(c.winmm) : SystemLibrary("winmm.dll");
            ASSERT_TRUE(CopyFileA(winmm.c_str(), "winmm.dll", FALSE));
        }
        Lines expected = c.expected;
        if (swapped && c.wsock32 == kPatchLibrary)
            expected.insert(expected.begin() + 1, kPatchNotLoaded);
        ExpectRun(dir.path(), expected);
        EXPECT_EQ(c.winmmStays, Exists("winmm.dll")) << "winmm.dll kept";
    }
}

// A library of each kind as the loader judges it, as wsock32.dll and as winmm.dll at
// once, with and without the overrides (the session without them is a second run of
// this test): a library that does not load is missing, one that loads without the
// export unknown, and only one that exports it is the patch, or the old library, which
// goes. Without the overrides, Wine's loader hands out its own wsock32.dll, which one
// more line says. (tests/install/test_install_check.cpp has every case.)
TEST(InstallEndToEndOverrides, TheLoadersAnswers)
{
    const bool swapped = WithoutDllOverrides();
    for (const LoaderCase& library : LoaderCases()) {
        if (!library.endToEnd)
            continue;
        SCOPED_TRACE(library.name + (swapped ? ", without the overrides" : ", with the overrides"));
        ASSERT_FALSE(library.bytes.empty()) << "the stand-in has no such section";
        ScopedGameDir dir("e2e-loader");
        PutCompleteGame();
        ASSERT_TRUE(WriteBytes("wsock32.dll", library.bytes));
        ASSERT_TRUE(WriteBytes("winmm.dll", library.bytes));
        for (const LibraryFile& other : library.others)
            ASSERT_TRUE(WriteBytes(other.name, other.bytes));
        Lines expected = LinesForBoth(library.verdict, swapped);
        ExpectRun(dir.path(), expected);
        std::string kept;
        if (library.verdict == kWithPatch)
            EXPECT_FALSE(Exists("winmm.dll")) << "the old library goes";
        else
            EXPECT_TRUE(ReadBytes("winmm.dll", &kept) && kept == library.bytes) << "winmm.dll is kept as it is";
    }
}

// wsock32.dll a symbolic link to winmm.dll, which has a second name outside the game
// folder: deleting winmm.dll would leave the installed patch a link to nothing.
TEST(InstallEndToEndOverrides, OldLibraryThatTheInstalledPatchLinksTo)
{
    const bool swapped = WithoutDllOverrides();
    ScopedGameDir dir("e2e-linked-patch");
    ASSERT_TRUE(CreateDirectoryA("outside", NULL));
    ASSERT_TRUE(CreateDirectoryA("game", NULL));
    ASSERT_TRUE(SetCurrentDirectoryA("game"));
    PutCompleteGame();
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "winmm.dll", FALSE));
    ASSERT_TRUE(RunUnixCommand("ln winmm.dll ../outside/second.dll && ln -s winmm.dll wsock32.dll"));
    Lines expected = { kExeSupported };
    if (swapped)
        expected.push_back(kPatchNotLoaded);
    expected.push_back(kOldNotDeleted);
    ExpectRun(dir.File("game"), expected);
    EXPECT_TRUE(Exists("winmm.dll")) << "the file the installed patch links to stays";
    EXPECT_TRUE(RunUnixCommand("rm wsock32.dll winmm.dll"));  // by their own names, not their targets
    SetCurrentDirectoryA(dir.path().c_str());
}

// The entries of a folder, "." and ".." left out.
static Lines FolderEntries(const std::string& folder)
{
    Lines entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            entries.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return entries;
}

// The temporary folder of the programs this test starts, for the object's lifetime.
class ScopedTemporaryFolder {
public:
    explicit ScopedTemporaryFolder(const std::string& folder)
    {
        GetEnvironmentVariableA("TMP", tmp_, sizeof tmp_);
        GetEnvironmentVariableA("TEMP", temp_, sizeof temp_);
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    ~ScopedTemporaryFolder()
    {
        SetEnvironmentVariableA("TMP", tmp_);
        SetEnvironmentVariableA("TEMP", temp_);
    }

private:
    char tmp_[MAX_PATH] = "", temp_[MAX_PATH] = "";
};

// Without the overrides the check judges a copy of each library in the temporary
// folder, which it leaves as it found it; with them it writes nothing there.
TEST(InstallEndToEndOverrides, TemporaryFolderLeftAsItWas)
{
    const bool swapped = WithoutDllOverrides();
    ScopedGameDir dir("e2e-temporary");
    ASSERT_TRUE(CreateDirectoryA("temporary", NULL));
    ScopedTemporaryFolder temporary(dir.File("temporary"));
    ASSERT_TRUE(CreateDirectoryA("game", NULL));
    ASSERT_TRUE(SetCurrentDirectoryA("game"));
    PutCompleteGame();
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "winmm.dll", FALSE));
    Lines expected = { kExeSupported };
    if (swapped)
        expected.push_back(kPatchNotLoaded);
    expected.push_back(kOldDeleted);
    ExpectRun(dir.File("game"), expected);
    EXPECT_EQ(Lines(), FolderEntries(dir.File("temporary")));
    SetCurrentDirectoryA(dir.path().c_str());
}

// Ended by force while its copy of the library is in the temporary folder (a library
// of 128 MB takes a while to copy), the program leaves nothing there either: the system
// deletes the copy as it closes the program's handles.
TEST(InstallEndToEndOverrides, KilledWhileItsCopyExists)
{
    const bool swapped = WithoutDllOverrides();
    ScopedGameDir dir("e2e-killed");
    ASSERT_TRUE(CreateDirectoryA("temporary", NULL));
    ScopedTemporaryFolder temporary(dir.File("temporary"));
    PutCompleteGame();
    std::string library;
    ASSERT_TRUE(ReadBytes(FixtureLibrary(kPatchLibrary), &library));
    library.resize(128 << 20, '\0');
    ASSERT_TRUE(WriteBytes("wsock32.dll", library));
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::string command = "\"" + g_program + "\"";
    ASSERT_TRUE(CreateProcessA(g_program.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, dir.path().c_str(),
                               &startup, &process));
    // Until a copy shows, or the dialog waits for input: the check is over then.
    bool copying = false;
    for (int i = 0; i < 20000 && !copying && WaitForInputIdle(process.hProcess, 1) == WAIT_TIMEOUT; i++)
        copying = !FolderEntries(dir.File("temporary")).empty();
    TerminateProcess(process.hProcess, 1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(swapped, copying) << "a copy is made without the overrides only";
    for (int i = 0; i < 500 && !FolderEntries(dir.File("temporary")).empty(); i++)
        Sleep(10);
    EXPECT_EQ(Lines(), FolderEntries(dir.File("temporary")));
}

// A temporary folder that is full, or read-only (tests/install/install-area.sh makes
// both): without the overrides the library cannot be copied there, which a line says;
// with them the folder is never needed.
TEST(InstallTemporaryFolder, FullOrReadOnly)
{
    const char* area = getenv("ZPC_TEMPORARY_AREA");
    ASSERT_TRUE(area != NULL) << "run by CTest with the area that install-area.sh made";
    std::string path = UnixPathInWine(area), reason;
    if (ReadBytes(path + "\\skipped.txt", &reason))
        GTEST_SKIP() << reason;
    for (const char* folder : { "full", "read-only" }) {
        SCOPED_TRACE(folder);
        ScopedGameDir dir("e2e-temporary-folder");
        ScopedTemporaryFolder temporary(path + "\\" + folder);
        PutCompleteGame();
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
        ExpectRun(dir.path(), WithoutDllOverrides() ? Lines({ kExeSupported, kPatchNotChecked })
                                                    : Lines({ kExeSupported }));
    }
}

// The value wsock32 of the DllOverrides keys, per key: set to an order, or removed
// (NULL).
static const WCHAR* const kOverrideKeys[] = { L"Software\\Wine\\AppDefaults\\zelbrin.exe\\DllOverrides",
                                              L"Software\\Wine\\DllOverrides" };

static void SetOverrides(const WCHAR* const orders[2])
{
    for (int i = 0; i < 2; i++) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CURRENT_USER, kOverrideKeys[i], 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL));
        if (orders[i])
            RegSetValueExW(key, L"wsock32", 0, REG_SZ, (const BYTE*)orders[i], (DWORD)(wcslen(orders[i]) + 1) * 2);
        else
            RegDeleteValueW(key, L"wsock32");
        RegCloseKey(key);
    }
}

// Under Wine the line says what the game gets. Without the overrides in the
// environment, that is the override for zelbrin.exe (winecfg's Applications tab, or the
// release's registry file), then the one for every program; with them in the
// environment, neither counts.
TEST(InstallGameOverrides, TheGamesOwnKeyComesBeforeEveryonesKey)
{
    const bool swapped = WithoutDllOverrides();
    const struct {
        const char* name;
        const WCHAR* orders[2];  // for zelbrin.exe, for every program; NULL: none
        bool line;
    } cases[] = {
        { "no override", { NULL, NULL }, swapped },
        { "native first for the game", { L"native,builtin", NULL }, false },
        { "native only for the game", { L"n", NULL }, false },
        { "builtin first for the game", { L"builtin,native", NULL }, swapped },
        { "native first for every program", { NULL, L"native,builtin" }, false },
        { "builtin for the game, native for every program", { L"builtin", L"native,builtin" }, swapped },
        { "native for the game, builtin for every program", { L"native", L"builtin" }, false },
    };
    const WCHAR* const none[2] = { NULL, NULL };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (swapped ? ", without the overrides" : ", with the overrides"));
        ScopedGameDir dir("e2e-game-overrides");
        PutCompleteGame();
        ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
        SetOverrides(c.orders);
        ExpectRun(dir.path(), c.line ? Lines({ kExeSupported, kPatchNotLoaded }) : Lines({ kExeSupported }));
        SetOverrides(none);
    }
    // The release's registry file, imported as the read-me says.
    const char* file = getenv("ZPC_WINE_REG");
    ASSERT_TRUE(file != NULL) << "run by CTest, which names the registry file";
    ScopedGameDir dir("e2e-game-overrides");
    PutCompleteGame();
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
    std::string command = "regedit.exe /s \"" + UnixPathInWine(file) + "\"";
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION regedit;
    ASSERT_TRUE(CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &regedit));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(regedit.hProcess, 30000));
    CloseHandle(regedit.hProcess);
    CloseHandle(regedit.hThread);
    ExpectRun(dir.path(), { kExeSupported });
    SetOverrides(none);
}

// Started in a folder of fullwidth letters beside its ASCII twin: the libraries of
// the program's own folder are checked, the twin's are never touched.
TEST(InstallEndToEnd, FullwidthFolderBesideItsAsciiTwin)
{
    ScopedGameDir dir("e2e-fullwidth");
    const std::wstring folder = L"\xFF27\xFF21\xFF2D\xFF25";  // best fit: "GAME"
    ASSERT_TRUE(CreateDirectoryA("GAME", NULL));
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "GAME\\winmm.dll", FALSE));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    PutCompleteGame();
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "wsock32.dll", FALSE));
    ASSERT_TRUE(CopyFileA(FixtureLibrary(kPatchLibrary).c_str(), "winmm.dll", FALSE));
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(GetCurrentDirectoryW(MAX_PATH, path));

    RemoteApp app;
    std::string error;
    ASSERT_TRUE(StartRemoteInWideDir(g_program, path, 10000, &app, &error)) << error;
    EXPECT_EQ(Lines({kExeSupported, kOldDeleted}),
              RemoteListLines(app.dialog, IDC_STATUS));
    PostMessageA(app.dialog, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(WaitForRemoteExit(&app, 10000, &code));
    EXPECT_EQ(0u, code);
    StopRemote(&app, 10000);
    EXPECT_FALSE(Exists("winmm.dll")) << "this folder's old library is deleted";
    EXPECT_TRUE(Exists(dir.File("GAME\\winmm.dll")))
        << "the twin folder's is untouched";
    EXPECT_EQ(Lines(), MarkersLeft());
    for (const char* name : { "zelbrin.exe", "ref_gl.dll", "wsock32.dll", "winmm.dll" })
        DeleteFileA(name);
    SetCurrentDirectoryA(dir.path().c_str());
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!ResolveProgramArgument(argc, argv, &g_program))
        return 2;
    return RUN_ALL_TESTS();
}
