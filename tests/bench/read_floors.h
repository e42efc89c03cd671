// The floors of reading a large patch.cfg: what reading the file and finding its
// lines costs at least, and the reader's whole job written for speed alone. Neither
// is the program's code; they show how far its reader is from what the job costs.
#pragma once
#include "settings/config_format.h"

// Reads the file in 1 MB blocks and finds every line end (CR, LF, and a Ctrl-Z,
// which ends the text) 16 bytes at a time; lines receives the count of lines found.
// Returns the milliseconds it took, 0 when the file does not open.
double ReadAndSplit(const char* name, unsigned* lines);

// The whole job as a model: read and split as above, and each line (its first 99
// bytes, past the control bytes in front) applied by the reader's own
// ApplyConfigLine, which finds the key and parses the value: the model differs from
// LoadSettings only in how it reads the file and finds the lines. (A key lookup of
// its own, by length and first four bytes, made the model slower, not faster.)
// Returns the milliseconds.
double ModelReadSettings(const char* name, PatchSettings* settings);
