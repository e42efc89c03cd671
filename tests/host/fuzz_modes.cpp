// libFuzzer target for the resolution entries built in memory: any configured size
// and any display modes, checked against a model (each key once, the size seen
// first, ascending by signed key). A full list hands the remaining modes to the
// walk over the entries, as the fill does, and the whole must still match.
//   bytes 0-7   configured width and height (32 bits each, little-endian)
//   byte 8      from 224 on: capacity - 16 + (byte - 224) generated modes come first,
//               ascending, with byte 9 as their width step (short inputs reach the
//               capacity that way); below 224 none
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
    modes.reserve(kModeListCapacity + 64 + size / 6);
    unsigned int generated = data[8] >= 224 ? kModeListCapacity - 16 + (data[8] - 224u) : 0, step = data[9];
    for (unsigned int i = 0; i < generated; i++)
        modes.push_back({ 1000 + i * step, 480 + (step ? 0 : i) });
    for (size_t at = 10; at + 6 <= size; at += 6)
        modes.push_back({ Read16(data + at) | kHighHalves[data[at + 4] % 8] << 16,
                          Read16(data + at + 2) | kHighHalves[data[at + 5] % 8] << 16 });
    return modes;
}

Listed MakeListed(int width, int height)
{
    Listed listed = { (int)ResolutionKey(width, height), width, height };
    return listed;
}

// The walk over the entries for one mode, as the fill makes it past a full list:
// the mode goes before the first entry whose key is not less, unless that entry
// has its key. The list is sorted, so the first such entry is found by halving.
void Walk(std::vector<Listed>* list, const Size& mode)
{
    if (mode.height < 480)
        return;
    Listed entry = MakeListed((int)mode.width, (int)mode.height);
    std::vector<Listed>::iterator position = std::lower_bound(
        list->begin(), list->end(), entry, [](const Listed& a, const Listed& b) { return a.key < b.key; });
    if (position == list->end() || position->key != entry.key)
        list->insert(position, entry);
}

ModeList g_list;
ModeList g_before;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    int width = Read32(data), height = Read32(data + 4);
    std::vector<Size> modes = Modes(data, size);

    StartModeList(&g_list, width, height);
    bool full = false;
    size_t taken = 0;
    for (; taken < modes.size(); taken++) {
        if (!full && g_list.count == kModeListCapacity) {  // from here on nothing may change it
            memcpy(&g_before, &g_list, sizeof g_list);
            full = true;
        }
        if (AddDisplayMode(&g_list, modes[taken].width, modes[taken].height))
            continue;
        if (!full || modes[taken].height < 480)
            Fail("a mode was refused while the list had room or the mode is too low", taken);
        if (memcmp(&g_before, &g_list, sizeof g_list) != 0)
            Fail("the refusing list changed", taken);
        break;
    }

    if (g_list.count < 1 || g_list.count > kModeListCapacity)
        Fail("the entry count is out of range", (size_t)g_list.count);
    std::vector<Listed> filled;
    filled.reserve(g_list.count + modes.size() - taken);
    for (int i = 0; i < g_list.count; i++) {
        const ModeEntry& entry = g_list.entries[i];
        if (entry.key != (int)ResolutionKey(entry.width, entry.height))
            Fail("an entry's key is not its size's", (size_t)i);
        if (i > 0 && g_list.entries[i - 1].key >= entry.key)
            Fail("entries out of order or repeated", (size_t)i);
        filled.push_back({ entry.key, entry.width, entry.height });
    }
    if (taken < modes.size() && (int)filled.size() != kModeListCapacity)
        Fail("modes were left over below the capacity", taken);
    for (size_t i = taken; i < modes.size(); i++)
        Walk(&filled, modes[i]);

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
    if (model.size() != filled.size())
        Fail("the number of entries differs from the model", filled.size());
    for (size_t i = 0; i < model.size(); i++)
        if (filled[i].key != model[i].key || filled[i].width != model[i].width || filled[i].height != model[i].height) {
            fprintf(stderr, "expected %d x %d, got %d x %d\n", model[i].width, model[i].height, filled[i].width,
                    filled[i].height);
            Fail("an entry differs from the model", i);
        }
    return 0;
}
