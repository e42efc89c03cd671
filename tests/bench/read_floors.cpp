// The floors of reading a large patch.cfg. Built with SSE2 (as every machine the
// benchmark runs on has) to find line ends 16 bytes at a time.
#include "tests/bench/read_floors.h"
#include "tests/bench/bench_figures.h"
#include <emmintrin.h>
#include <string.h>
#include <windows.h>

namespace {

const char kCtrlZ = 0x1A;
enum { kReadSize = 1 << 20, kKept = kConfigLineSize - 1 };

// 16 bytes of room after the block, so that its last bytes are read 16 at a time too.
char g_block[kReadSize + 16];

// One bit for each line end among the 16 bytes at p.
unsigned LineEnds(const char* p)
{
    const __m128i bytes = _mm_loadu_si128((const __m128i*)p);
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCtrlZ)));
    return (unsigned)_mm_movemask_epi8(ends);
}

// A line that runs on past the end of a block: the first kKept bytes of it.
struct Carried {
    char text[kKept];
    int length;
    bool open;
};

void Carry(Carried* line, const char* bytes, size_t count)
{
    size_t room = (size_t)(kKept - line->length);
    memcpy(line->text + line->length, bytes, count < room ? count : room);
    line->length += (int)(count < room ? count : room);
    line->open = true;
}

// Reads the file and calls onLine(text, length) for each line that is not empty,
// with at most its first kKept bytes. Returns the milliseconds, 0 when it does not open.
template <class OnLine>
double ReadLines(const char* name, OnLine onLine)
{
    double start = NowMs();
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0.0;
    Carried carried = {};
    bool ended = false;
    DWORD count;
    while (!ended && ReadFile(file, g_block, kReadSize, &count, NULL) && count > 0) {
        size_t lineStart = 0;
        for (size_t at = 0; at < count && !ended; at += 16) {
            unsigned ends = LineEnds(g_block + at);
            if (count - at < 16)
                ends &= (1u << (count - at)) - 1;  // only the bytes read
            for (; ends && !ended; ends &= ends - 1) {
                size_t end = at + (size_t)__builtin_ctz(ends);
                if (carried.open) {
                    Carry(&carried, g_block + lineStart, end - lineStart);
                    onLine(carried.text, carried.length);
                    carried.length = 0;
                    carried.open = false;
                } else if (end > lineStart) {
                    onLine(g_block + lineStart, end - lineStart < kKept ? (int)(end - lineStart) : (int)kKept);
                }
                ended = g_block[end] == kCtrlZ;
                lineStart = end + 1;
            }
        }
        if (!ended && lineStart < count)
            Carry(&carried, g_block + lineStart, count - lineStart);
    }
    if (carried.open && carried.length > 0)
        onLine(carried.text, carried.length);
    CloseHandle(file);
    return NowMs() - start;
}

}  // namespace

double ReadAndSplit(const char* name, unsigned* lines)
{
    unsigned found = 0;
    double time = ReadLines(name, [&found](const char*, int) { found++; });
    *lines = found;
    return time;
}

double ModelReadSettings(const char* name, PatchSettings* settings)
{
    return ReadLines(name, [settings](const char* line, int length) {
        while (length > 0 && (unsigned char)*line < 0x20) {  // control bytes before the line
            line++;
            length--;
        }
        ApplyConfigLine(settings, line, length);
    });
}
