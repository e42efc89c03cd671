// The aspect rule, the entry labels and the ResolutionKey, without a window. Built
// for Wine (msvcrt's formatter, x87 arithmetic) and for the host under the
// sanitizers (glibc's formatter, SSE arithmetic): every result below is the same
// on both.
#include "display/aspect.h"
#include <float.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

struct LabelCase {
    int width;
    int height;
    const char* label;
};

static std::string Label(int width, int height)
{
    char label[kResolutionLabelSize];
    memset(label, 'x', sizeof label);  // a missing terminator shows as a run of x
    FormatResolutionLabel(label, width, height);
    EXPECT_TRUE(memchr(label, '\0', sizeof label) != NULL) << width << " x " << height;
    label[kResolutionLabelSize - 1] = '\0';
    return label;
}

static void ExpectLabels(const LabelCase* cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(cases[i].label, Label(cases[i].width, cases[i].height))
            << "for " << cases[i].width << " x " << cases[i].height;
}

TEST(AspectLabel, KnownResolutions)
{
    static const LabelCase cases[] = {
        { 640, 480, "640 x 480 - 4 : 3" },
        { 720, 480, "720 x 480 - 3 : 2" },
        { 720, 576, "720 x 576 - 5 : 4" },
        { 1280, 720, "1280 x 720 - 16 : 9" },
        { 1280, 768, "1280 x 768 - 5 : 3" },
        { 1280, 800, "1280 x 800 - 16 : 10" },
        { 1280, 1024, "1280 x 1024 - 5 : 4" },
        { 1366, 768, "1366 x 768 - 16 : 9" },
        { 1600, 1024, "1600 x 1024 - 14 : 9" },
        { 1680, 1050, "1680 x 1050 - 16 : 10" },
        { 2560, 1080, "2560 x 1080 - 19 : 8" },
        { 3440, 1440, "3440 x 1440 - 12 : 5" },
        { 1024, 600, "1024 x 600 - 17 : 10" },
        { 5120, 1440, "5120 x 1440 - 32 : 9" },
    };
    ExpectLabels(cases, sizeof cases / sizeof cases[0]);
}

// Sizes a patch.cfg may hold, since loaded values are not range-checked: the
// label stays well-formed and never leaves the buffer.
TEST(AspectLabel, UncheckedConfiguredSizes)
{
    static const LabelCase cases[] = {
        // r * d + 0.5 leaves the int range for every d but 1, or for all of them
        { INT_MAX, 1, "2147483647 x 1 - 2147483647 : 1" },
        { INT_MIN, -1, "-2147483648 x -1 - 2147483648 : 1" },
        { INT_MAX, -1, "2147483647 x -1 - -2147483647 : 1" },
        // no denominator within an error below 1.0: the denominator is 1
        { INT_MIN, 1, "-2147483648 x 1 - -2147483648 : 1" },
        { INT_MIN, INT_MIN, "-2147483648 x -2147483648 - 1 : 1" },
        { 1000000000, 3, "1000000000 x 3 - 1000000000 : 3" },
        // a height of 0 has no ratio
        { 1920, 0, "1920 x 0" },
        { 0, 0, "0 x 0" },
        { INT_MIN, 0, "-2147483648 x 0" },
        // negative and wider than 16 bits: the rule as for any ratio
        { -1920, 1080, "-1920 x 1080 - -18 : 10" },
        { 1920, -1080, "1920 x -1080 - -18 : 10" },
        { -1, -1, "-1 x -1 - 1 : 1" },
        { -1, 1000, "-1 x 1000 - -0 : 1" },  // as "%.0f" writes a negative ratio that rounds to 0
        { 65536, 65536, "65536 x 65536 - 1 : 1" },
        { 70000, 768, "70000 x 768 - 638 : 7" },
        { 40000, 1000, "40000 x 1000 - 40 : 1" },
        // a numerator exactly halfway (80.5) rounds away from zero on every build:
        // msvcrt's formatter would do so by itself, glibc's would round it to even
        { 3864, 480, "3864 x 480 - 81 : 10" },
        { -3864, 480, "-3864 x 480 - -81 : 10" },
    };
    ExpectLabels(cases, sizeof cases / sizeof cases[0]);
}

// Every pair of these: the label ends inside its buffer and starts with the size.
TEST(AspectLabel, ExtremeSizesStayInTheirBuffer)
{
    const int sizes[] = { INT_MIN, INT_MIN + 1, -65536, -65535, -1, 0, 1, 2, 65534, 65535, 65536,
                          1 << 30, INT_MAX - 1, INT_MAX };
    for (int width : sizes) {
        for (int height : sizes) {
            std::vector<char> label(kResolutionLabelSize, '#');
            FormatResolutionLabel(label.data(), width, height);
            ASSERT_TRUE(memchr(label.data(), '\0', label.size()) != NULL) << width << " x " << height;
            char prefix[40];
            snprintf(prefix, sizeof prefix, "%d x %d", width, height);
            EXPECT_EQ(0, strncmp(prefix, label.data(), strlen(prefix)))
                << "expected a label starting \"" << prefix << "\", got \"" << label.data() << "\"";
        }
    }
}

TEST(AspectDenominator, Choice)
{
    static const struct {
        double ratio;
        int denominator;
    } cases[] = {
        { 1366.0 / 768, 9 },   // error about 0.0009; 7 and 10 come less close
        { 1280.0 / 800, 5 },   // the rule itself gives 8 : 5, the label 16 : 10
        { 1.0, 1 },            // exact at once: the loop stops at 1
        { 1.5, 2 },            // 3 : 2, not the equally exact 6 : 4
        { 1.0 / 3, 3 },
        { 0.0, 1 },
        { 2147483647.0, 1 },   // the largest whole ratio still fits at d = 1
        { -1.1, 5 },           // cut toward zero: -5 / 5 is off by 0.1 but wins
        // no candidate at all, or none within 1.0
        { NAN, 1 },
        { INFINITY, 1 },
        { -INFINITY, 1 },
        { 1e300, 1 },
        { -1e300, 1 },
        { -2147483648.0, 1 },
        { 4294967296.0, 1 },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(cases[i].denominator, AspectDenominator(cases[i].ratio)) << "for ratio " << cases[i].ratio;
}

// Ratios that no fraction comes near, or whose r * d + 0.5 leaves the int range.
TEST(AspectDenominator, RatiosBeyondTheIntRange)
{
    const double ratios[] = { NAN, -NAN, INFINITY, -INFINITY, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                              2147483647.0, 2147483648.0, 214748364.8, -214748364.8, -1073741824.0,
                              -2147483648.0, -2147483649.0, 1e300, -1e300, 0.0, -0.0 };
    for (double r : ratios) {
        int d = AspectDenominator(r);
        EXPECT_TRUE(d >= 1 && d <= 10) << "ratio " << r << ": denominator " << d;
    }
}

TEST(ResolutionKey, Low16BitsOfEach)
{
    static const struct {
        int width;
        int height;
        unsigned int key;
    } cases[] = {
        { 1920, 1080, 0x07800438u },
        { 640, 480, 0x028001E0u },
        { 65535, 65535, 0xFFFFFFFFu },
        { -1, -1, 0xFFFFFFFFu },
        { 65536, 65536, 0u },
        { 66560, 768, 0x04000300u },  // the same key as 1024 x 768
        { 40000, 1000, 0x9C4003E8u },  // negative when read as signed
        { INT_MIN, INT_MIN, 0u },
        { INT_MAX, INT_MAX, 0xFFFFFFFFu },
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(cases[i].key, ResolutionKey(cases[i].width, cases[i].height))
            << "for " << cases[i].width << " x " << cases[i].height;
}
