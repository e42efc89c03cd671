// The resolution entries built without a window.
#include "display/mode_list.h"
#include "display/aspect.h"
#include <stdlib.h>

static void Take(ModeList* list, int width, int height)
{
    ModeEntry* entry = &list->entries[list->count];
    entry->key = (int)ResolutionKey(width, height);
    entry->position = list->count++;
    entry->width = width;
    entry->height = height;
}

void StartModeList(ModeList* list, ModeEntry* block, int capacity, int width, int height)
{
    list->entries = block;
    list->capacity = capacity;
    list->count = 0;
    Take(list, width, height);
}

bool AddDisplayMode(ModeList* list, unsigned int width, unsigned int height)
{
    if (height < 480 || list->count == list->capacity)
        return false;
    Take(list, (int)width, (int)height);
    return true;
}

// By key, then by the order taken in: no two entries compare equal, so the sort
// need not be stable.
static int CompareEntries(const void* a, const void* b)
{
    const ModeEntry* x = (const ModeEntry*)a;
    const ModeEntry* y = (const ModeEntry*)b;
    if (x->key != y->key)
        return x->key < y->key ? -1 : 1;
    return x->position < y->position ? -1 : x->position > y->position;
}

void SortModeList(ModeList* list)
{
    qsort(list->entries, (size_t)list->count, sizeof(ModeEntry), CompareEntries);
    // The first of each key stays.
    int kept = 0;
    for (int i = 0; i < list->count; i++)
        if (kept == 0 || list->entries[i].key != list->entries[kept - 1].key)
            list->entries[kept++] = list->entries[i];
    list->count = kept;
}
