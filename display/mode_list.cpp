// The resolution entries built without a window.
#include "display/mode_list.h"
#include "display/aspect.h"

static ModeEntry Entry(int width, int height)
{
    ModeEntry entry;
    entry.key = (int)ResolutionKey(width, height);
    entry.width = width;
    entry.height = height;
    return entry;
}

void StartModeList(ModeList* list, ModeEntry* block, int capacity, int width, int height)
{
    list->entries = block;
    list->capacity = capacity;
    list->entries[0] = Entry(width, height);
    list->count = 1;
}

bool AddDisplayMode(ModeList* list, unsigned int width, unsigned int height)
{
    if (height < 480 || list->count == list->capacity)
        return false;
    list->entries[list->count++] = Entry((int)width, (int)height);
    return true;
}

// Field by field: a size-optimised build copies a whole entry with a string move,
// whose start-up costs more than the three words.
static ModeEntry* Copy(ModeEntry* to, const ModeEntry* from)
{
    to->key = from->key;
    to->width = from->width;
    to->height = from->height;
    return to + 1;
}

// Merges the sorted runs [left, middle) and [middle, end) into to; on equal keys
// the entry of the first run, taken earlier, goes first.
static void Merge(const ModeEntry* left, const ModeEntry* middle, const ModeEntry* end, ModeEntry* to)
{
    const ModeEntry* right = middle;
    while (left < middle && right < end)
        to = right->key < left->key ? Copy(to, right++) : Copy(to, left++);
    while (left < middle)
        to = Copy(to, left++);
    while (right < end)
        to = Copy(to, right++);
}

void SortModeList(ModeList* list)
{
    const int count = list->count;
    ModeEntry* from = list->entries;
    ModeEntry* to = list->entries + list->capacity;
    // Runs of 1, 2, 4 ... entries merged pairwise, back and forth between the halves.
    for (int run = 1; run < count; run *= 2) {
        for (int begin = 0; begin < count; begin += 2 * run) {
            int middle = count - begin > run ? begin + run : count;
            int end = count - middle > run ? middle + run : count;
            Merge(from + begin, from + middle, from + end, to + begin);
        }
        ModeEntry* merged = to;
        to = from;
        from = merged;
    }
    // The first of each key, into the first half (reading never falls behind writing).
    int kept = 0;
    for (int i = 0; i < count; i++)
        if (kept == 0 || from[i].key != list->entries[kept - 1].key)
            Copy(&list->entries[kept++], &from[i]);
    list->count = kept;
}
