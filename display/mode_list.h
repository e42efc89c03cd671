// The resolution entries built without a window: the configured resolution and the
// display's modes, ordered by key and without duplicates, as the combo box lists them.
#pragma once

struct ModeEntry {
    int key;       // the ResolutionKey read as signed, which orders the list
    int position;  // the order taken in, which decides between equal keys
    int width, height;
};

// The entries in a block of capacity entries that the caller provides and grows.
struct ModeList {
    ModeEntry* entries;
    int capacity;
    int count;
};

// Starts the list in block (capacity entries, at least 1) with the configured
// resolution as its only entry.
void StartModeList(ModeList* list, ModeEntry* block, int capacity, int width, int height);

// Takes display mode width x height after the entries before it and returns true.
// Returns false and takes nothing for a mode less than 480 pixels tall (only the
// height is tested) and when the list is full.
bool AddDisplayMode(ModeList* list, unsigned int width, unsigned int height);

// Orders the entries by key and keeps only the first taken of each key (so the
// configured resolution wins over a mode, an earlier mode over a later one): the
// list a walk over the combo box for each mode, which drops a mode at an equal
// key, would leave.
void SortModeList(ModeList* list);
