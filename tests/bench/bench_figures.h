// Timing and the printed lines of the benchmark programs.
#pragma once
#include <string>
#include <vector>

// Milliseconds from a fixed point, at the resolution of the performance counter.
double NowMs();

double Median(std::vector<double> values);

// "ok" or "MISSED", for the target printed beside a figure.
const char* Verdict(bool met);

// One line of figures, printed and flushed at once so that a slow run shows progress.
void PrintLine(const char* format, ...);
