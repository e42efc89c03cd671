// The resolution entries built without a window: the configured resolution and the
// display's modes, ordered by key and without duplicates, as the combo box lists them.
#pragma once

// Distinct entries the list holds. Displays report a few dozen sizes (a few hundred
// modes with their depths and rates); a fill that finds more goes on entry by entry.
// The fuzz build makes it small, so that its inputs fill the list often and cheaply.
#ifndef ZPC_MODE_LIST_CAPACITY
#define ZPC_MODE_LIST_CAPACITY 1024
#endif
enum { kModeListCapacity = ZPC_MODE_LIST_CAPACITY };

struct ModeEntry {
    int key;  // the ResolutionKey read as signed, which orders the list
    int width, height;
};

struct ModeList {
    int count;
    ModeEntry entries[kModeListCapacity];
};

// Starts the list with the configured resolution as its only entry.
void StartModeList(ModeList* list, int width, int height);

// Takes display mode width x height as the combo box's walk does: a mode less than
// 480 pixels tall is skipped, a mode whose key is listed adds nothing (the entry
// seen first keeps its size and text), a new key is placed before the first greater
// one. Returns false, leaving the list unchanged, when a new key finds it full.
bool AddDisplayMode(ModeList* list, unsigned int width, unsigned int height);
