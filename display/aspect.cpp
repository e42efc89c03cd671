// The aspect rule, the resolution label and the ResolutionKey.
#include "display/aspect.h"
#include <math.h>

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

// Writes the decimal digits of magnitude at p, after a minus sign when negative;
// returns the end. By hand: the platform's formatter took two thirds of an entry's
// label, and a list of many sizes makes as many labels.
static char* PutNumber(char* p, bool negative, unsigned int magnitude)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *p++ = '-';
    while (count)
        *p++ = digits[--count];
    return p;
}

static char* PutInt(char* p, int value)
{
    return PutNumber(p, value < 0, value < 0 ? 0u - (unsigned int)value : (unsigned int)value);
}

static char* PutText(char* p, const char* text)
{
    while (*text)
        *p++ = *text++;
    return p;
}

void FormatResolutionLabel(char label[kResolutionLabelSize], int width, int height)
{
    // At most "-2147483648 x -2147483648 - -2147483650 : 10": well inside the buffer.
    char* p = PutInt(label, width);
    p = PutText(p, " x ");
    p = PutInt(p, height);
    if (height != 0) {
        double ratio = Double((double)width / height);
        int d = AspectDenominator(ratio);
        if (d == 5 && Double(ratio * 5) == 8.0)
            d = 10;  // 8 : 5 screens are known as 16 : 10
        // The numerator is the whole number nearest ratio * d, halves away from zero,
        // written as "%.0f" writes it ("-0" for a negative ratio that rounds to 0). A
        // chosen d keeps ratio * d + 0.5 within an int, and with d = 1 the ratio of two
        // ints is at most 2^31: it fits 32 bits.
        double whole = round(ratio * d);
        p = PutText(p, " - ");
        p = PutNumber(p, signbit(whole) != 0, (unsigned int)fabs(whole));
        p = PutText(p, " : ");
        p = PutInt(p, d);
    }
    *p = '\0';
}
