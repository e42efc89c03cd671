// Resolution entries without a window: the aspect rule, the entry label and the key.
#pragma once

enum { kResolutionLabelSize = 96 };

// The combo box item data of an entry: the low 16 bits of the width above the
// low 16 bits of the height. Entries are ordered by this value read as signed.
unsigned int ResolutionKey(int width, int height);

// The denominator d from 1 to 10 whose fraction n / d, n = r * d + 0.5 cut
// toward zero, comes closest to ratio; on equal errors the smaller d. A d whose
// n does not fit a 32-bit int takes no part, and 1 is the answer when none comes
// within an error below 1.0 (NaN, infinities, very large negative ratios).
int AspectDenominator(double ratio);

// "1920 x 1080 - 16 : 9": width and height, then width / height times the chosen
// denominator as a whole number (halves away from zero), and the denominator,
// which for 8 : 5 becomes 10 (16 : 10). A height of 0 has no ratio and gives only
// "1920 x 0". Always ends with a zero byte inside the buffer.
void FormatResolutionLabel(char label[kResolutionLabelSize], int width, int height);
