// Timing and the printed lines of the benchmark programs.
#include "tests/bench/bench_figures.h"
#include <algorithm>
#include <stdarg.h>
#include <stdio.h>
#include <windows.h>

// Turns performance counter ticks into milliseconds whose differences time a step, then reduces
// the rounds' figures to a median for printing.
double NowMs()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * (double)now.QuadPart / (double)frequency.QuadPart;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    // Sorts the by-value copy, so the caller's round order stays intact.
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    // An even count averages the middle pair: 1, 2, 4, 10 gives 3.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

const char* Verdict(bool met)
{
    return met ? "ok" : "MISSED";
}

void PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Ends the line here, so formats carry no newline.
    putchar('\n');
    fflush(stdout);
}
