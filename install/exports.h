// Reading a mapped library's export directory, free of any window or platform call
// so that tests and the host build (fuzzers included) can use it directly.
#pragma once
#include <stddef.h>

// Whether the 32-bit image mapped at image, of which size bytes from its base can be
// read (relative virtual addresses are offsets from image), exports a function named
// exactly name. Every header field, table, count and name is checked against size
// before it is used; an export directory that does not fit, or a name, ordinal or
// function that points outside the image, counts as no export at all. A forwarded
// export counts by its name; its target is never looked at.
bool ExportsFunction(const unsigned char* image, size_t size, const char* name);
