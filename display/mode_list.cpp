// The resolution entries built without a window.
#include "display/mode_list.h"
#include "display/aspect.h"
#include <string.h>

static ModeEntry Entry(int width, int height)
{
    ModeEntry entry;
    entry.key = (int)ResolutionKey(width, height);
    entry.width = width;
    entry.height = height;
    return entry;
}

void StartModeList(ModeList* list, int width, int height)
{
    list->entries[0] = Entry(width, height);
    list->count = 1;
}

// The position of the first entry whose key is not less than key.
static int LowerBound(const ModeList* list, int key)
{
    int low = 0, high = list->count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (list->entries[middle].key < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool AddDisplayMode(ModeList* list, unsigned int width, unsigned int height)
{
    if (height < 480)
        return true;  // only the height is tested
    ModeEntry entry = Entry((int)width, (int)height);
    int position = LowerBound(list, entry.key);
    if (position < list->count && list->entries[position].key == entry.key)
        return true;
    if (list->count == kModeListCapacity)
        return false;
    memmove(&list->entries[position + 1], &list->entries[position],
            (size_t)(list->count - position) * sizeof list->entries[0]);
    list->entries[position] = entry;
    list->count++;
    return true;
}
