// libFuzzer target for the export reader: the input is a mapped image, copied into a
// buffer of exactly its size so that any read beyond it is caught. An image that
// exports "patch" still does once bytes are added at its end (every check only gets
// easier with more image), so the answer for the input without its last byte is
// never yes where the whole input's is no.
#include "install/exports.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

static bool Exports(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> image(data, data + size);
    return ExportsFunction(image.data(), image.size(), "patch");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool whole = Exports(data, size);
    if (size > 0 && Exports(data, size - 1) && !whole) {
        fprintf(stderr, "the export is lost when the image grows by one byte (%zu bytes)\n", size);
        abort();
    }
    return 0;
}
