// The resolution entries built in memory, against a model of the walk that the
// combo box's list was once filled by: for each mode, from the first entry to the
// first greater key, dropping the mode at an equal one.
#include "display/mode_list.h"
#include "display/aspect.h"
#include <gtest/gtest.h>
#include <memory>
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

// The builder's entries; false in *complete when it refused a mode.
std::vector<Listed> Build(ModeList* list, int width, int height, const std::vector<Size>& modes, bool* complete)
{
    StartModeList(list, width, height);
    *complete = true;
    for (const Size& mode : modes)
        if (!AddDisplayMode(list, mode.width, mode.height)) {
            *complete = false;
            break;
        }
    return Entries(list);
}

std::string Describe(const std::vector<Listed>& entries)
{
    std::ostringstream out;
    for (size_t i = 0; i < entries.size() && i < 40; i++)
        out << "\n  " << i << ": " << entries[i].width << " x " << entries[i].height << " key 0x" << std::hex
            << (unsigned int)entries[i].key << std::dec;
    if (entries.size() > 40)
        out << "\n  ... " << entries.size() << " entries";
    return out.str();
}

class ModeListTest : public ::testing::Test {
protected:
    ModeListTest() : list_(new ModeList) {}

    void ExpectAsWalk(int width, int height, const std::vector<Size>& modes)
    {
        bool complete = false;
        std::vector<Listed> built = Build(list_.get(), width, height, modes, &complete);
        std::vector<Listed> walked = Walk(width, height, modes);
        EXPECT_TRUE(complete);
        EXPECT_EQ(walked, built) << "walk:" << Describe(walked) << "\nbuilt:" << Describe(built);
    }

    std::unique_ptr<ModeList> list_;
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
        SCOPED_TRACE(::testing::Message() << "display " << display << ": " << modes.size() << " modes, configured "
                                          << width << " x " << height);
        ExpectAsWalk(width, height, modes);
        if (HasFailure())
            break;
    }
}

// At the capacity the list takes every mode it already has and refuses the first
// new key, unchanged; below it nothing is refused.
TEST_F(ModeListTest, AFullListRefusesOnlyNewKeys)
{
    std::vector<Size> modes;
    for (unsigned int i = 0; modes.size() + 1 < kModeListCapacity; i++)
        modes.push_back({ 4000 - i, 480 + i % 7 });  // descending widths: each goes in front
    ExpectAsWalk(1920, 1080, modes);
    ASSERT_EQ(kModeListCapacity, list_->count);

    const std::vector<Listed> before = Entries(list_.get());
    static const struct {
        const char* name;
        Size mode;
        bool taken;
    } cases[] = {
        { "a listed size", { 4000, 480 }, true },
        { "a size 65536 wider than a listed one", { 4000 + 65536, 480 }, true },
        { "the configured size", { 1920, 1080 }, true },
        { "a mode less than 480 tall", { 5000, 479 }, true },
        { "a new key before every entry", { 40000, 480 }, false },
        { "a new key after every entry", { 4001, 480 }, false },
        { "a new key between entries", { 1920, 1081 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.taken, AddDisplayMode(list_.get(), c.mode.width, c.mode.height));
        std::vector<Listed> after = Entries(list_.get());
        EXPECT_TRUE(before == after) << "the full list changed:" << Describe(after);
    }
}

}  // namespace
