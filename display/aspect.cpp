// The aspect rule, the resolution label and the ResolutionKey.
#include "display/aspect.h"
#include <math.h>
#include <stdio.h>

// The platform library's bounded formatter; the C library's elsewhere (host builds).
#ifdef _WIN32
#define FormatBounded _snprintf
#else
#define FormatBounded snprintf
#endif

// 32-bit x86 builds compute in the x87 unit's extended precision; storing a
// result rounds it to double, so the rule sees the same values as on any other
// build (without this, 1280 / 800 * 5 does not equal 8.0 there).
static double Double(double value)
{
    volatile double stored = value;
    return stored;
}

unsigned int ResolutionKey(int width, int height)
{
    return ((unsigned int)width & 0xFFFFu) << 16 | ((unsigned int)height & 0xFFFFu);
}

// Cuts value toward zero into *whole; false when the result would not fit an int
// (NaN included), since that conversion has no defined result.
static bool TruncateToInt(double value, int* whole)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return false;
    *whole = (int)value;
    return true;
}

int AspectDenominator(double ratio)
{
    ratio = Double(ratio);
    int chosen = 1;
    double bestError = 1.0;
    for (int d = 1; d <= 10; d++) {
        int n;
        if (!TruncateToInt(Double(Double(ratio * d) + 0.5), &n))
            continue;
        double error = fabs(Double(Double((double)n / d) - ratio));
        if (error < bestError) {
            chosen = d;
            if (error == 0.0)
                break;
            bestError = error;
        }
    }
    return chosen;
}

void FormatResolutionLabel(char label[kResolutionLabelSize], int width, int height)
{
    if (height == 0) {
        FormatBounded(label, kResolutionLabelSize, "%d x %d", width, height);
    } else {
        double ratio = Double((double)width / height);
        int d = AspectDenominator(ratio);
        if (d == 5 && Double(ratio * 5) == 8.0)
            d = 10;  // 8 : 5 screens are known as 16 : 10
        // Halves round away from zero, as the platform's formatter does; rounding
        // first keeps other C libraries (which round them to even) to the same text.
        FormatBounded(label, kResolutionLabelSize, "%d x %d - %.0f : %d", width, height, round(ratio * d), d);
    }
    label[kResolutionLabelSize - 1] = '\0';  // the bounded formatter leaves a cut text open
}
