// libFuzzer target for the resolution label: any width and height, and any ratio
// for the aspect rule, in buffers of exactly the label's size.
#include "display/aspect.h"
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

static void Fail(const char* what, int width, int height, const char* label)
{
    fprintf(stderr, "%s for %d x %d: \"%s\"\n", what, width, height, label);
    abort();
}

// The aspect rule as written out for widths and heights from 1 to 65534.
static int ModelDenominator(double r)
{
    int chosen = 1;
    double best = 1.0;
    for (int d = 1; d <= 10; d++) {
        int n = (int)(r * d + 0.5);
        double e = fabs((double)n / d - r);
        if (e < best) {
            chosen = d;
            if (e == 0)
                break;
            best = e;
        }
    }
    if (chosen == 5 && r * 5 == 8.0)
        chosen = 10;
    return chosen;
}

static void CheckLabel(int width, int height)
{
    std::vector<char> label(kResolutionLabelSize, '#');
    FormatResolutionLabel(label.data(), width, height);
    if (!memchr(label.data(), '\0', label.size()))
        Fail("no zero byte in the label", width, height, "");

    char prefix[40];
    snprintf(prefix, sizeof prefix, "%d x %d", width, height);
    if (strncmp(label.data(), prefix, strlen(prefix)) != 0)
        Fail("the label does not start with the size", width, height, label.data());

    if (width >= 1 && width <= 65534 && height >= 1 && height <= 65534) {
        double r = (double)width / height;
        int d = ModelDenominator(r);
        char expected[kResolutionLabelSize];
        // The platform's formatter rounds halves away from zero (the label's header says so).
        snprintf(expected, sizeof expected, "%d x %d - %.0f : %d", width, height, round(r * d), d);
        if (strcmp(expected, label.data()) != 0)
            Fail(expected, width, height, label.data());
    }

    unsigned int key = ResolutionKey(width, height);
    if ((key >> 16) != ((unsigned int)width & 0xFFFFu) || (key & 0xFFFFu) != ((unsigned int)height & 0xFFFFu))
        Fail("the key does not give back the low 16 bits of width and height", width, height, "");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    int32_t width, height;
    memcpy(&width, data, 4);
    memcpy(&height, data + 4, 4);
    CheckLabel(width, height);

    // Any double, NaN and the infinities included.
    double ratio;
    memcpy(&ratio, data, 8);
    int d = AspectDenominator(ratio);
    if (d < 1 || d > 10) {
        fprintf(stderr, "AspectDenominator(%g) gave %d\n", ratio, d);
        abort();
    }
    return 0;
}
