// libFuzzer target for the resolution entries built in memory: any configured size
// and any display modes, taken into a block that doubles when full as the fill's
// does, sorted, and checked against a model (each key once, the size seen first,
// ascending by signed key).
//   bytes 0-7   configured width and height (32 bits each, little-endian)
//   byte 8      generated modes come first: for low 4 bits k from 1 to 12, 2^k and
//               the high 4 bits more (up to 4,111, far beyond 1,024 distinct sizes
//               from two bytes; most inputs stay small and fast), else none: width
//               1000 + i * step, height 480, or with step 0 width 1000, height 480 + i
//   byte 9      that step; a large step wraps the width's low 16 bits, so that
//               sizes 65536 apart share a key
//   byte 10     the first block's capacity less one (1 to 256 entries)
//   then        6 bytes a mode: low 16 bits of width and height, then one byte each
//               that picks the high 16 bits from a table
#include "display/mode_list.h"
#include "display/aspect.h"
#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

struct Size {
    unsigned int width, height;
};

struct Listed {
    int key, width, height;
};

void Fail(const char* what, size_t index)
{
    fprintf(stderr, "%s (entry or mode %zu)\n", what, index);
    abort();
}

const unsigned int kHighHalves[8] = { 0, 0, 0, 1, 2, 0x7FFF, 0x8000, 0xFFFF };
const size_t kHeader = 11;

unsigned int Read16(const uint8_t* data)
{
    return (unsigned int)data[0] | (unsigned int)data[1] << 8;
}

int Read32(const uint8_t* data)
{
    uint32_t value;
    memcpy(&value, data, 4);
    return (int)value;
}

std::vector<Size> Modes(const uint8_t* data, size_t size)
{
    std::vector<Size> modes;
    unsigned int k = data[8] & 15u, step = data[9];
    unsigned int generated = k >= 1 && k <= 12 ? (1u << k) + (data[8] >> 4) : 0;
    modes.reserve(generated + size / 6);
    for (unsigned int i = 0; i < generated; i++)
        modes.push_back({ 1000 + i * step, 480 + (step ? 0 : i) });
    for (size_t at = kHeader; at + 6 <= size; at += 6)
        modes.push_back({ Read16(data + at) | kHighHalves[data[at + 4] % 8] << 16,
                          Read16(data + at + 2) | kHighHalves[data[at + 5] % 8] << 16 });
    return modes;
}

Listed MakeListed(int width, int height)
{
    Listed listed = { (int)ResolutionKey(width, height), width, height };
    return listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    int width = Read32(data), height = Read32(data + 4);
    std::vector<Size> modes = Modes(data, size);

    // A fresh block at each growth, so that an entry left behind in the old one is
    // a use after free.
    int capacity = 1 + data[10];
    std::vector<ModeEntry>* block = new std::vector<ModeEntry>((size_t)capacity);
    ModeList list;
    StartModeList(&list, block->data(), capacity, width, height);
    for (size_t i = 0; i < modes.size(); i++) {
        if (list.count == list.capacity) {
            if (AddDisplayMode(&list, 1024, 768) || list.count != list.capacity)
                Fail("a full list took a mode", i);
            std::vector<ModeEntry>* larger = new std::vector<ModeEntry>(2 * (size_t)list.capacity);
            std::copy(block->begin(), block->begin() + list.count, larger->begin());
            delete block;
            block = larger;
            list.entries = block->data();
            list.capacity *= 2;
        }
        int before = list.count;
        bool taken = AddDisplayMode(&list, modes[i].width, modes[i].height);
        if (taken != (modes[i].height >= 480) || list.count != before + (taken ? 1 : 0))
            Fail("a mode was taken though less than 480 tall, or skipped though not", i);
    }
    SortModeList(&list);

    std::vector<Listed> sorted;
    for (int i = 0; i < list.count; i++) {
        const ModeEntry& entry = list.entries[i];
        if (entry.key != (int)ResolutionKey(entry.width, entry.height))
            Fail("an entry's key is not its size's", (size_t)i);
        if (i > 0 && list.entries[i - 1].key >= entry.key)
            Fail("entries out of order or repeated", (size_t)i);
        sorted.push_back({ entry.key, entry.width, entry.height });
    }
    delete block;

    // The model: every size in the order seen, sorted by key keeping that order
    // among equal keys, then the first of each key.
    std::vector<Listed> model(1, MakeListed(width, height));
    model.reserve(modes.size() + 1);
    for (const Size& mode : modes)
        if (mode.height >= 480)
            model.push_back(MakeListed((int)mode.width, (int)mode.height));
    std::stable_sort(model.begin(), model.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    model.erase(std::unique(model.begin(), model.end(), [](const Listed& a, const Listed& b) { return a.key == b.key; }),
                model.end());
    if (model.size() != sorted.size())
        Fail("the number of entries differs from the model", sorted.size());
    for (size_t i = 0; i < model.size(); i++)
        if (sorted[i].key != model[i].key || sorted[i].width != model[i].width || sorted[i].height != model[i].height) {
            fprintf(stderr, "expected %d x %d, got %d x %d\n", model[i].width, model[i].height, sorted[i].width,
                    sorted[i].height);
            Fail("an entry differs from the model", i);
        }
    return 0;
}
