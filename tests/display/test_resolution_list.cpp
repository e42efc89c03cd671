// The resolution combo box on the real dialog template, filled from modes that the
// tests hand in, then read back and applied.
#include "display/resolution_list.h"
#include "core/status.h"
#include "app/main_dialog.h"
#include "res/resource.h"
#include "display/aspect.h"
#include "settings/settings.h"
#include "tests/support/test_support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>

// ---- Modes handed to the list in place of the display's -------------------

static std::vector<DEVMODEA> g_modes;
static std::vector<DWORD> g_asked;  // the mode numbers the list asked for

static DEVMODEA Mode(DWORD width, DWORD height, DWORD bits, DWORD hertz)
{
    DEVMODEA mode;
    ZeroMemory(&mode, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmBitsPerPel = bits;
    mode.dmDisplayFrequency = hertz;
    return mode;
}

// With g_driverTakesHeap set, a block of the process heap for each mode handed out,
// as a driver may take while it reports modes: the fill's block cannot grow where it
// lies then.
static bool g_driverTakesHeap;
static std::vector<void*> g_driverBlocks;

static BOOL EnumTestModes(DWORD index, DEVMODEA* mode)
{
    g_asked.push_back(index);
    if (g_driverTakesHeap)
        g_driverBlocks.push_back(HeapAlloc(GetProcessHeap(), 0, 16));
    if (index >= g_modes.size())
        return FALSE;
    *mode = g_modes[index];
    return TRUE;
}

// What a real display reports: many sizes, each at several depths and rates
// (the small ones at more rates), some below 480 pixels tall, in no order.
static std::vector<DEVMODEA> RealisticModes()
{
    static const DWORD sizes[][2] = {
        { 1920, 1080 }, { 800, 600 },   { 640, 480 },   { 1280, 1024 }, { 320, 200 },
        { 1366, 768 },  { 2560, 1440 }, { 720, 400 },   { 1024, 768 },  { 1680, 1050 },
        { 640, 400 },   { 1280, 720 },  { 3840, 2160 }, { 1600, 900 },  { 320, 240 },
        { 1440, 900 },  { 720, 576 },   { 1152, 864 },  { 1280, 800 },  { 640, 350 },
        { 1360, 768 },  { 1600, 1200 }, { 2560, 1080 }, { 1280, 960 },  { 720, 480 },
        { 1920, 1200 }, { 1280, 768 },  { 512, 384 },   { 1600, 1024 }, { 3440, 1440 },
        { 1024, 600 },  { 5120, 1440 }, { 400, 300 },
    };
    static const DWORD bits[] = { 32, 16, 8 };
    static const DWORD rates[] = { 60, 75, 59, 85, 120 };
    std::vector<DEVMODEA> modes;
    for (size_t s = 0; s < sizeof sizes / sizeof sizes[0]; s++) {
        size_t rateCount = sizes[s][1] <= 768 ? 5 : 2 + s % 2;
        for (size_t b = 0; b < 3; b++)
            for (size_t r = 0; r < rateCount; r++)
                modes.push_back(Mode(sizes[s][0], sizes[s][1], bits[b], rates[r]));
    }
    std::mt19937 random(1006);
    for (size_t i = modes.size() - 1; i > 0; i--)  // a fixed shuffle
        std::swap(modes[i], modes[random() % (i + 1)]);
    return modes;
}

// ---- Reading the combo box back ---------------------------------------------

struct Entry {
    std::string text;
    unsigned int key;
};

// By the combo box's handle: under Wine each SendDlgItemMessageA costs a server call.
static std::vector<Entry> Entries(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_RESLIST);
    std::vector<Entry> entries;
    LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        char text[256] = "";
        if (SendMessageA(list, CB_GETLBTEXTLEN, i, 0) < (LRESULT)sizeof text)
            SendMessageA(list, CB_GETLBTEXT, i, (LPARAM)text);
        Entry entry = { text, (unsigned int)SendMessageA(list, CB_GETITEMDATA, i, 0) };
        entries.push_back(entry);
    }
    return entries;
}

static std::vector<std::string> Texts(const std::vector<Entry>& entries)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < entries.size(); i++)
        texts.push_back(entries[i].text);
    return texts;
}

static int Selection(HWND dialog)
{
    return (int)SendDlgItemMessageA(dialog, IDC_RESLIST, CB_GETCURSEL, 0, 0);
}

static std::string LabelOf(int width, int height)
{
    char label[kResolutionLabelSize];
    FormatResolutionLabel(label, width, height);
    return label;
}

static std::string Describe(const std::vector<Entry>& entries)
{
    std::ostringstream out;
    for (size_t i = 0; i < entries.size(); i++)
        out << "\n  " << i << ": \"" << entries[i].text << "\" key 0x" << std::hex << entries[i].key << std::dec;
    return out.str();
}

// The list a display should give: the configured entry, then every mode at least
// 480 tall whose key is new, ordered by key read as a signed number.
static std::vector<Entry> ExpectedEntries(const std::vector<DEVMODEA>& modes, int width, int height)
{
    std::map<int, Entry> byKey;
    Entry configured = { LabelOf(width, height), ResolutionKey(width, height) };
    byKey.insert(std::make_pair((int)configured.key, configured));
    for (size_t i = 0; i < modes.size(); i++) {
        if (modes[i].dmPelsHeight < 480)
            continue;
        int w = (int)modes[i].dmPelsWidth, h = (int)modes[i].dmPelsHeight;
        Entry entry = { LabelOf(w, h), ResolutionKey(w, h) };
        byKey.insert(std::make_pair((int)entry.key, entry));
    }
    std::vector<Entry> entries;
    for (std::map<int, Entry>::const_iterator i = byKey.begin(); i != byKey.end(); ++i)
        entries.push_back(i->second);
    return entries;
}

// Ascending signed keys without duplicates, each label matching its entry's key,
// and the configured resolution selected and shown in the closed combo box.
static void ExpectSoundList(HWND dialog, int width, int height)
{
    std::vector<Entry> entries = Entries(dialog);
    for (size_t i = 1; i < entries.size(); i++)
        EXPECT_LT((int)entries[i - 1].key, (int)entries[i].key)
            << "entries " << i - 1 << " and " << i << " out of order:" << Describe(entries);
    int selection = Selection(dialog);
    ASSERT_GE(selection, 0) << "nothing selected:" << Describe(entries);
    ASSERT_LT(selection, (int)entries.size());
    EXPECT_EQ(LabelOf(width, height), entries[selection].text) << "selected entry " << selection;
    EXPECT_EQ(ResolutionKey(width, height), entries[selection].key) << "selected entry " << selection;
    char shown[256] = "";
    GetDlgItemTextA(dialog, IDC_RESLIST, shown, sizeof shown);
    EXPECT_EQ(LabelOf(width, height), shown) << "text of the closed combo box";
}

// ---- Fixture: the real dialog template, the settings record and the modes ---

class ResolutionListTest : public ::testing::Test {
protected:
    ResolutionListTest() : realEnumeration_(g_enumDisplayModes)
    {
        g_dialog = CreateTemplateDialog();
        g_settings = DefaultSettings();
        g_modes.clear();
        g_asked.clear();
        g_enumDisplayModes = EnumTestModes;
    }
    ~ResolutionListTest()
    {
        g_enumDisplayModes = realEnumeration_;
        DestroyWindow(g_dialog);
        g_dialog = NULL;
    }

    void Fill(const std::vector<DEVMODEA>& modes, int width, int height)
    {
        g_modes = modes;
        g_asked.clear();
        g_settings.width = width;
        g_settings.height = height;
        FillResolutionList();
        PumpMessages();
    }

    EnumModesFn realEnumeration_;
};

TEST_F(ResolutionListTest, RealisticDisplay)
{
    static const struct {
        int width, height;              // configured
        int listedWidth, listedHeight;  // selected afterwards
        bool extraEntry;                // listed although no mode has it
    } cases[] = {
        { 1920, 1080, 1920, 1080, false },
        { 640, 480, 640, 480, false },      // first entry
        { 5120, 1440, 5120, 1440, false },  // last entry
        { 1234, 567, 1234, 567, true },
        { 800, 400, 800, 400, true },       // its mode is too low to be listed
        { 0, 0, 1024, 768, false },
        { 1280, 0, 1024, 768, false },      // either value 0 replaces both
        { 0, 1024, 1024, 768, false },
        { 1024, 768, 1024, 768, false },
    };
    const std::vector<DEVMODEA> modes = RealisticModes();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(::testing::Message() << "configured " << cases[i].width << " x " << cases[i].height);
        DestroyWindow(g_dialog);
        g_dialog = CreateTemplateDialog();
        Fill(modes, cases[i].width, cases[i].height);

        EXPECT_EQ(cases[i].listedWidth, g_settings.width);
        EXPECT_EQ(cases[i].listedHeight, g_settings.height);
        std::vector<Entry> entries = Entries(g_dialog);
        std::vector<Entry> expected = ExpectedEntries(modes, cases[i].listedWidth, cases[i].listedHeight);
        EXPECT_EQ(Texts(expected), Texts(entries)) << Describe(entries);
        EXPECT_EQ(cases[i].extraEntry ? 27u : 26u, entries.size()) << "26 sizes are at least 480 tall";
        ExpectSoundList(g_dialog, cases[i].listedWidth, cases[i].listedHeight);
        EXPECT_EQ(modes.size() + 1, g_asked.size()) << "every mode, then the failing number";
    }
}

// Small displays that show the rules one at a time; labels spelt out.
TEST_F(ResolutionListTest, Rules)
{
    static const struct {
        const char* name;
        int width, height;  // configured
        DWORD modes[6][2];  // ended by a zero width
        const char* labels[6];
        int selected;
    } cases[] = {
        { "rates and depths are ignored", 1024, 768,
          { { 1024, 768 }, { 1024, 768 }, { 1024, 768 }, { 1024, 768 } },
          { "1024 x 768 - 4 : 3" }, 0 },
        { "only the height is filtered", 1920, 1080,
          { { 800, 400 }, { 2560, 480 }, { 640, 479 }, { 640, 480 }, { 2560, 1080 } },
          { "640 x 480 - 4 : 3", "1920 x 1080 - 16 : 9", "2560 x 480 - 16 : 3", "2560 x 1080 - 19 : 8" }, 1 },
        { "a configured size the display lacks, at its place", 1234, 567,
          { { 1280, 1024 }, { 1024, 768 }, { 1280, 720 }, { 1920, 1080 } },
          { "1024 x 768 - 4 : 3", "1234 x 567 - 13 : 6", "1280 x 720 - 16 : 9", "1280 x 1024 - 5 : 4",
            "1920 x 1080 - 16 : 9" }, 1 },
        { "a configured height below 480", 800, 400,
          { { 800, 400 }, { 800, 600 } },
          { "800 x 400 - 2 : 1", "800 x 600 - 4 : 3" }, 0 },
        { "no resolution configured, on a display without 1024 x 768", 0, 0,
          { { 1280, 1024 }, { 800, 600 } },
          { "800 x 600 - 4 : 3", "1024 x 768 - 4 : 3", "1280 x 1024 - 5 : 4" }, 1 },
        // Keys read as signed: widths from 32768 on come first.
        { "a width beyond 15 bits", 40000, 1000,
          { { 1920, 1080 }, { 640, 480 } },
          { "40000 x 1000 - 40 : 1", "640 x 480 - 4 : 3", "1920 x 1080 - 16 : 9" }, 0 },
        // Sizes a patch.cfg may hold, placed by their key like any other.
        { "a key with all bits set", -1, -1,
          { { 1920, 1080 }, { 640, 480 } },
          { "-1 x -1 - 1 : 1", "640 x 480 - 4 : 3", "1920 x 1080 - 16 : 9" }, 0 },
        { "a key of 0", 65536, 65536,
          { { 1920, 1080 }, { 640, 480 } },
          { "65536 x 65536 - 1 : 1", "640 x 480 - 4 : 3", "1920 x 1080 - 16 : 9" }, 0 },
        { "a configured key that a mode shares", 66560, 768,
          { { 1024, 768 }, { 800, 600 }, { 1280, 720 } },
          { "800 x 600 - 4 : 3", "66560 x 768 - 260 : 3", "1280 x 720 - 16 : 9" }, 1 },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(cases[i].name);
        DestroyWindow(g_dialog);
        g_dialog = CreateTemplateDialog();
        std::vector<DEVMODEA> modes;
        for (size_t m = 0; m < 6 && cases[i].modes[m][0]; m++)
            modes.push_back(Mode(cases[i].modes[m][0], cases[i].modes[m][1], m % 2 ? 16 : 32, m % 3 ? 60 : 75));
        std::vector<std::string> labels;
        for (size_t l = 0; l < 6 && cases[i].labels[l]; l++)
            labels.push_back(cases[i].labels[l]);
        Fill(modes, cases[i].width, cases[i].height);

        std::vector<Entry> entries = Entries(g_dialog);
        EXPECT_EQ(labels, Texts(entries)) << Describe(entries);
        EXPECT_EQ(cases[i].selected, Selection(g_dialog));
        ExpectSoundList(g_dialog, g_settings.width, g_settings.height);
    }
}

// Thousands of sizes, each entry checked against the model: 3,000 distinct sizes
// in a fixed shuffle, of which only the first 1,100 come again (at another depth,
// some 65536 wider: the same key, another text; some too low), so that the sizes
// seen after the first 1,100 appear once each.
TEST_F(ResolutionListTest, ThousandsOfSizes)
{
    std::vector<DEVMODEA> modes;
    for (int s = 0; s < 3000; s++)
        modes.push_back(Mode(800 + s % 1500, 480 + s / 1500 * 10 + s % 7, 32, 60));
    std::mt19937 random(1006);
    for (size_t m = modes.size() - 1; m > 0; m--)
        std::swap(modes[m], modes[random() % (m + 1)]);
    modes.insert(modes.begin() + 1100, modes.begin(), modes.begin() + 1100);
    for (int s = 1100; s < 2200; s++) {
        modes[s].dmBitsPerPel = 16;
        if (s % 3 == 0)
            modes[s].dmPelsWidth += 65536;
        if (s % 11 == 0)
            modes[s].dmPelsHeight -= 100;
    }
    Fill(modes, 1920, 1080);

    std::vector<Entry> entries = Entries(g_dialog);
    std::vector<Entry> expected = ExpectedEntries(modes, 1920, 1080);
    ASSERT_EQ(3001u, expected.size());
    for (size_t i = 0; i < expected.size() && i < entries.size(); i++)
        if (entries[i].text != expected[i].text || entries[i].key != expected[i].key) {
            ADD_FAILURE() << "entry " << i << " is \"" << entries[i].text << "\" key 0x" << std::hex << entries[i].key
                          << ", expected \"" << expected[i].text << "\" key 0x" << expected[i].key;
            break;
        }
    EXPECT_EQ(expected.size(), entries.size());
    ExpectSoundList(g_dialog, 1920, 1080);
    EXPECT_EQ(modes.size() + 1, g_asked.size()) << "every mode, then the failing number";
}

TEST_F(ResolutionListTest, FailureAtMode0AsksNoFurther)
{
    Fill(std::vector<DEVMODEA>(), 1920, 1080);
    EXPECT_EQ(std::vector<DWORD>(1, 0), g_asked);
    EXPECT_EQ(std::vector<std::string>(1, "1920 x 1080 - 16 : 9"), Texts(Entries(g_dialog)));
    EXPECT_EQ(0, Selection(g_dialog));
}

// The bytes of the process heap's blocks in use.
static SIZE_T HeapBytesInUse()
{
    HANDLE heap = GetProcessHeap();
    SIZE_T bytes = 0;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = NULL;
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += entry.cbData;
    HeapUnlock(heap);
    return bytes;
}

// The fill gives back the block its modes were gathered in, the first one or the
// last of those it grew into: once the combo box is emptied again, the heap holds
// what it held before. Each count is filled once before, so that what the first
// fill leaves for good (the list's own storage) is not counted.
TEST_F(ResolutionListTest, FillGivesBackItsMemory)
{
    static const struct {
        const char* name;
        int modes;
    } cases[] = {
        { "the first block", 300 },
        { "a block grown five times", 15000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DEVMODEA> modes;
        for (int m = 0; m < c.modes; m++)
            modes.push_back(Mode(640 + m % 3000, 480 + m / 3000, 32, 60));
        SIZE_T before = 0, after = 0;
        for (int round = 0; round < 2; round++) {
            SendDlgItemMessageA(g_dialog, IDC_RESLIST, CB_RESETCONTENT, 0, 0);
            PumpMessages();
            g_driverBlocks.clear();
            g_driverBlocks.reserve(modes.size() + 1);
            before = HeapBytesInUse();
            g_driverTakesHeap = true;
            Fill(modes, 1920, 1080);
            g_driverTakesHeap = false;
            for (void* block : g_driverBlocks)
                HeapFree(GetProcessHeap(), 0, block);
            SendDlgItemMessageA(g_dialog, IDC_RESLIST, CB_RESETCONTENT, 0, 0);
            PumpMessages();
            after = HeapBytesInUse();
        }
        EXPECT_EQ(before, after) << "bytes of the process heap in use before the fill and after";
    }
}

// The display of the test session itself, through the program's own enumeration.
TEST_F(ResolutionListTest, RealDisplay)
{
    g_enumDisplayModes = realEnumeration_;
    std::vector<DEVMODEA> modes;
    DEVMODEA mode;
    for (DWORD index = 0;; index++) {
        ZeroMemory(&mode, sizeof mode);
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsA(NULL, index, &mode))
            break;
        modes.push_back(mode);
    }
    ASSERT_FALSE(modes.empty()) << "the display reports no mode";
    Fill(modes, 0, 0);

    std::vector<Entry> entries = Entries(g_dialog);
    EXPECT_EQ(Texts(ExpectedEntries(modes, 1024, 768)), Texts(entries)) << Describe(entries);
    ExpectSoundList(g_dialog, 1024, 768);
    int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (screenHeight >= 480) {
        std::vector<std::string> texts = Texts(entries);
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), LabelOf(screenWidth, screenHeight)))
            << "the screen's own size " << screenWidth << " x " << screenHeight << " is missing:" << Describe(entries);
    }
}

// ---- Apply: the chosen entry goes into the record and into patch.cfg ---------

static std::string ExpectedFile(int width, int height)
{
    std::ostringstream out;
    out << "enable 1\r\nwidth " << width << "\r\nheight " << height << "\r\nnativefs 1\r\n"
        << "consolenoback 0\r\nconsoleoverlay 4\r\nconsolewidth 126\r\nchatlines 8\r\nmenudarken 1\r\n"
        << "showgun 0\r\nmaxfps 90\r\nautofov 1\r\ndlmain 1\r\ndlrate 0\r\n";
    return out.str();
}

TEST_F(ResolutionListTest, ApplySavesTheChosenEntry)
{
    static const struct {
        int width, height;  // configured
        const char* chosen;  // NULL: the selection is left as filled
        int savedWidth, savedHeight;
    } cases[] = {
        { 1234, 567, NULL, 1234, 567 },
        { 1234, 567, "1920 x 1080 - 16 : 9", 1920, 1080 },
        { 0, 0, NULL, 1024, 768 },
        { 0, 0, "640 x 480 - 4 : 3", 640, 480 },         // the first entry
        { 0, 0, "5120 x 1440 - 32 : 9", 5120, 1440 },    // the last entry
        { 800, 400, "1280 x 1024 - 5 : 4", 1280, 1024 },
        { 800, 400, NULL, 800, 400 },
        { 40000, 1000, NULL, 40000, 1000 },              // the key's top bit set
    };
    const std::vector<DEVMODEA> modes = RealisticModes();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(::testing::Message() << "configured " << cases[i].width << " x " << cases[i].height
                                          << ", chosen " << (cases[i].chosen ? cases[i].chosen : "nothing"));
        ScopedGameDir dir("res");
        DestroyWindow(g_dialog);
        g_dialog = CreateTemplateDialog();
        g_settings = DefaultSettings();
        ShowSettings(g_dialog);
        Fill(modes, cases[i].width, cases[i].height);
        CheckDlgButton(g_dialog, IDC_SETRES, BST_CHECKED);
        if (cases[i].chosen) {
            LRESULT index = SendDlgItemMessageA(g_dialog, IDC_RESLIST, CB_FINDSTRINGEXACT, (WPARAM)-1,
                                                (LPARAM)cases[i].chosen);
            ASSERT_NE(CB_ERR, index) << Describe(Entries(g_dialog));
            SendDlgItemMessageA(g_dialog, IDC_RESLIST, CB_SETCURSEL, index, 0);
        }

        CollectSettings(g_dialog);
        EXPECT_EQ(cases[i].savedWidth, g_settings.width);
        EXPECT_EQ(cases[i].savedHeight, g_settings.height);
        ASSERT_TRUE(SaveSettings());
        std::string bytes;
        ASSERT_TRUE(ReadBytes("patch.cfg", &bytes));
        EXPECT_EQ(ExpectedFile(cases[i].savedWidth, cases[i].savedHeight), bytes);
    }
}

// ---- The start-up sequence of the main dialog ----------------------------------

// The list is filled after the settings are shown: "Set resolution:" reflects the
// file, while a missing resolution is listed and selected as 1024 x 768.
TEST_F(ResolutionListTest, StartUpFillsTheListAfterShowingSettings)
{
    static const struct {
        const char* file;  // NULL: no patch.cfg
        bool setResolution;
        int width, height;
    } cases[] = {
        { NULL, false, 1024, 768 },
        { "width 1234\nheight 567\n", true, 1234, 567 },
        { "width 800\n", false, 1024, 768 },
        { "width 1280\nheight 1024\n", true, 1280, 1024 },
    };
    DestroyWindow(g_dialog);
    g_dialog = NULL;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(cases[i].file ? cases[i].file : "no patch.cfg");
        ScopedGameDir dir("start");
        if (cases[i].file) {
            ASSERT_TRUE(WriteBytes(dir.File("patch.cfg"), cases[i].file));
        }
        g_settings = DefaultSettings();
        g_modes = RealisticModes();
        HWND dialog = CreateTemplateDialog(MainDlgProc);
        ASSERT_TRUE(dialog != NULL);
        EXPECT_EQ(cases[i].setResolution, IsDlgButtonChecked(dialog, IDC_SETRES) == BST_CHECKED);
        EXPECT_EQ(cases[i].width, g_settings.width);
        EXPECT_EQ(cases[i].height, g_settings.height);
        ExpectSoundList(dialog, cases[i].width, cases[i].height);
        DestroyWindow(dialog);
        g_dialog = NULL;
    }
}
