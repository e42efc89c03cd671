// The resolution entries built in memory, against a model of the walk that the
// combo box's list was once filled by: for each mode, from the first entry to the
// first greater key, dropping the mode at an equal one.
#include "display/mode_list.h"
#include "display/aspect.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

namespace {

struct Size {
    unsigned int width, height;
};

struct Listed {
    int key, width, height;
    bool operator==(const Listed& other) const
    {
        return key == other.key && width == other.width && height == other.height;
    }
};

Listed MakeListed(int width, int height)
{
    Listed listed = { (int)ResolutionKey(width, height), width, height };
    return listed;
}

std::vector<Listed> Walk(int width, int height, const std::vector<Size>& modes)
{
    std::vector<Listed> list(1, MakeListed(width, height));
    for (const Size& mode : modes) {
        if (mode.height < 480)
            continue;
        Listed entry = MakeListed((int)mode.width, (int)mode.height);
        size_t position = 0;
        while (position < list.size() && list[position].key < entry.key)
            position++;
        if (position == list.size() || list[position].key != entry.key)
            list.insert(list.begin() + position, entry);
    }
    return list;
}

std::vector<Listed> Entries(const ModeList* list)
{
    std::vector<Listed> entries;
    for (int i = 0; i < list->count; i++)
        entries.push_back({ list->entries[i].key, list->entries[i].width, list->entries[i].height });
    return entries;
}

std::string Describe(const std::vector<Listed>& entries, size_t i)
{
    if (i >= entries.size())
        return "no entry";
    std::ostringstream out;
    out << entries[i].width << " x " << entries[i].height << " key 0x" << std::hex << (unsigned int)entries[i].key;
    return out.str();
}

// Where two lists first part, for a failure message.
std::string FirstDifference(const std::vector<Listed>& expected, const std::vector<Listed>& actual)
{
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        i++;
    std::ostringstream out;
    out << expected.size() << " entries expected, " << actual.size() << " built; at entry " << i << " expected "
        << Describe(expected, i) << ", built " << Describe(actual, i);
    return out.str();
}

// The list built in a block that starts with room for capacity entries and doubles
// whenever it is full, as the fill's block does.
class ModeListTest : public ::testing::Test {
protected:
    std::vector<Listed> Build(int width, int height, const std::vector<Size>& modes, int capacity)
    {
        block_.assign((size_t)capacity, ModeEntry());
        StartModeList(&list_, block_.data(), capacity, width, height);
        for (size_t i = 0; i < modes.size(); i++) {
            if (list_.count == list_.capacity) {
                std::vector<ModeEntry> larger(2 * (size_t)list_.capacity);
                std::copy(block_.begin(), block_.begin() + list_.count, larger.begin());
                block_.swap(larger);
                list_.entries = block_.data();
                list_.capacity *= 2;
            }
            bool tall = modes[i].height >= 480;
            EXPECT_EQ(tall, AddDisplayMode(&list_, modes[i].width, modes[i].height))
                << "mode " << i << ": " << modes[i].width << " x " << modes[i].height;
        }
        SortModeList(&list_);
        return Entries(&list_);
    }

    void ExpectAsWalk(int width, int height, const std::vector<Size>& modes, int capacity = 512)
    {
        std::vector<Listed> built = Build(width, height, modes, capacity);
        std::vector<Listed> walked = Walk(width, height, modes);
        EXPECT_TRUE(walked == built) << FirstDifference(walked, built);
    }

    std::vector<ModeEntry> block_;
    ModeList list_;
};

TEST_F(ModeListTest, SmallDisplaysAsTheWalk)
{
    static const struct {
        const char* name;
        int width, height;  // configured
        Size modes[8];      // ended by a zero width
    } cases[] = {
        { "no modes", 1920, 1080, {} },
        { "rates and depths repeat a size", 1024, 768,
          { { 1024, 768 }, { 800, 600 }, { 1024, 768 }, { 800, 600 }, { 1024, 768 } } },
        { "only the height is tested", 800, 400,
          { { 800, 400 }, { 2560, 480 }, { 640, 479 }, { 640, 480 }, { 0x80000000u, 600 } } },
        { "a height with the top bit set passes the test", 1024, 768,
          { { 1024, 0x80000000u }, { 1024, 0xFFFFFFFFu }, { 640, 480 } } },
        { "widths from 32768 on come first", 1920, 1080,
          { { 40000, 1000 }, { 640, 480 }, { 32768, 480 }, { 32767, 480 }, { 65535, 600 } } },
        { "the all-ones key, configured", -1, -1, { { 1920, 1080 }, { 65535, 65535 }, { 640, 480 } } },
        { "the all-ones key, from a mode", 1024, 768, { { 65535, 65535 }, { 1920, 1080 }, { 65535, 65535 } } },
        { "the key 0, configured", 65536, 65536, { { 1920, 1080 }, { 640, 480 } } },
        { "the configured size keeps a key that a mode shares", 66560, 768,
          { { 1024, 768 }, { 800, 600 }, { 1280, 720 } } },
        { "the first mode keeps a shared key", 1920, 1080,
          { { 1024 + 65536, 768 }, { 1024, 768 }, { 1024, 768 + 65536 }, { 640, 480 } } },
        { "descending sizes", 640, 480,
          { { 5120, 1440 }, { 3840, 2160 }, { 2560, 1440 }, { 1920, 1080 }, { 1280, 720 }, { 800, 600 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Size> modes;
        for (size_t m = 0; m < 8 && c.modes[m].width; m++)
            modes.push_back(c.modes[m]);
        ExpectAsWalk(c.width, c.height, modes);
    }
}

// Random sizes: many shared keys (small ranges, and sizes 65536 apart), the top
// bits of width and height, heights on both sides of 480, in runs of repeats.
TEST_F(ModeListTest, RandomDisplaysAsTheWalk)
{
    std::mt19937 random(1006);
    for (int display = 0; display < 300; display++) {
        std::vector<Size> modes;
        int count = (int)(random() % 64) + (display % 10 == 0 ? 600 : 0);
        unsigned int range = display % 3 == 0 ? 8u : 4000u;
        for (int i = 0; i < count; i++) {
            Size size = { 320 + (unsigned int)random() % range, 400 + (unsigned int)random() % range };
            if (random() % 8 == 0)
                size.width += (unsigned int)(random() % 3) << 16;
            if (random() % 8 == 0)
                size.height += (unsigned int)(random() % 3) << 16;
            if (random() % 16 == 0)
                size.width |= 0x8000u << (random() % 2 * 16);
            if (random() % 32 == 0)
                size.height |= 0x80000000u;
            int repeats = (int)(random() % 4) + 1;
            for (int r = 0; r < repeats; r++)
                modes.push_back(size);
        }
        int width = (int)(random() % 3000) - 100, height = (int)(random() % 3000) - 100;
        if (!modes.empty() && random() % 4 == 0) {  // a configured size that a mode has, or shares a key with
            width = (int)modes[random() % modes.size()].width + (int)(random() % 2 * 65536);
            height = (int)modes[random() % modes.size()].height;
        }
        int capacity = 1 + (int)(random() % 40);
        SCOPED_TRACE(::testing::Message() << "display " << display << ": " << modes.size() << " modes, configured "
                                          << width << " x " << height << ", first capacity " << capacity);
        ExpectAsWalk(width, height, modes, capacity);
        if (HasFailure())
            break;
    }
}

// Thousands of sizes, far beyond the 1,024 the list once held: the first 1,100 in
// a fixed shuffle, then each again, some 65536 wider (the same key, another size)
// or too low, then 3,000 more that each appear once, the last of all included.
TEST_F(ModeListTest, ThousandsOfSizesAsTheWalk)
{
    std::vector<Size> modes;
    for (unsigned int i = 0; i < 1100; i++)
        modes.push_back({ 800 + i % 1000, 480 + i / 1000 * 7 });
    std::mt19937 random(1006);
    std::shuffle(modes.begin(), modes.end(), random);
    for (unsigned int i = 0; i < 1100; i++) {
        Size again = modes[i];
        if (i % 5 == 0)
            again.width += 65536;
        if (i % 7 == 0)
            again.height -= 100;
        modes.push_back(again);
    }
    for (unsigned int i = 0; i < 3000; i++)
        modes.push_back({ 3000 - i % 1500, 600 + i / 1500 * 11 + i % 3 });

    static const struct {
        int width, height;  // configured
        int capacity;       // of the first block
    } cases[] = {
        { 1920, 1080, 1 },
        { 1920, 1080, 512 },
        { 3000, 600, 512 },   // the configured size is the first of the 3,000
        { 1501, 613, 8192 },  // the configured size is the last mode; the block never grows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "configured " << c.width << " x " << c.height << ", first capacity "
                                          << c.capacity);
        ExpectAsWalk(c.width, c.height, modes, c.capacity);
    }
    EXPECT_EQ(1100 + 3000, list_.count) << "the last case's entries";
}

// A mode that is skipped or finds the list full is not taken, and says so.
TEST_F(ModeListTest, AddDisplayModeTakesOnlyWhatItLists)
{
    static const struct {
        const char* name;
        Size mode;
        bool taken;
    } cases[] = {
        { "a mode less than 480 tall", { 1024, 479 }, false },
        { "a height with the top bit set, at least 480 unsigned", { 1024, 0x80000000u }, true },
        { "a mode that finds the list full", { 800, 600 }, false },
    };
    ModeEntry block[2];
    StartModeList(&list_, block, 2, 1920, 1080);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Listed> before = Entries(&list_);
        EXPECT_EQ(c.taken, AddDisplayMode(&list_, c.mode.width, c.mode.height));
        std::vector<Listed> after = Entries(&list_);
        if (c.taken)
            before.push_back(MakeListed((int)c.mode.width, (int)c.mode.height));
        EXPECT_TRUE(before == after) << FirstDifference(before, after);
    }
}

}  // namespace
