// The resolution label on the host under the sanitizers: sizes at and beyond the
// 16- and 32-bit limits and ratios that are no numbers.
#include "display/aspect.h"
#include <float.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <vector>

// Every pair of these: the label ends inside its buffer and starts with the size.
TEST(HostAspect, LabelsOfExtremeSizesStayInTheirBuffer)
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

// Ratios that no fraction comes near, or whose r * d + 0.5 leaves the int range.
TEST(HostAspect, DenominatorOfRatiosBeyondTheIntRange)
{
    const double ratios[] = { NAN, -NAN, INFINITY, -INFINITY, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                              2147483647.0, 2147483648.0, 214748364.8, -214748364.8, -1073741824.0,
                              -2147483648.0, -2147483649.0, 1e300, -1e300, 0.0, -0.0 };
    for (double r : ratios) {
        int d = AspectDenominator(r);
        EXPECT_TRUE(d >= 1 && d <= 10) << "ratio " << r << ": denominator " << d;
    }
}
