// libFuzzer target for the readers of a library file: the input is the file, copied
// into a buffer of exactly its size so that any read beyond is caught. A file that maps
// as an image is read as the loader reads it: accepted at its base and elsewhere, the
// export "patch" and an ordinal looked up, its first pages read. A read of several
// bytes succeeds, and gives the same bytes, exactly where the reads of each byte do;
// a forwarder's text always ends within its buffer.
#include "install/pe_image.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

static void Fail(const char* what, size_t size)
{
    fprintf(stderr, "%s (%zu bytes)\n", what, size);
    abort();
}

// Compares a read of count bytes at address with the reads of each of them.
static void CheckRead(const MappedImage& image, uint32_t address, size_t count, size_t size)
{
    unsigned char block[80], byte;
    bool whole = ReadImage(image, address, block, count), each = true;
    for (size_t i = 0; i < count && each; i++) {
        each = ReadImage(image, address + (uint32_t)i, &byte, 1);
        if (each && whole && byte != block[i])
            Fail("a read of several bytes differs from the reads of each", size);
    }
    if (whole != each)
        Fail("a read of several bytes fails where the reads of each do not, or the other way", size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> file(data, data + size);
    MappedImage image;
    if (!MapImageFile(file.data(), file.size(), &image))
        return 0;
    if (image.headerSize > size || image.size < 0x1000)
        Fail("an image smaller than a page, or headers beyond the file", size);
    LoaderAccepts(image, image.base);
    LoaderAccepts(image, 0x01000000);
    char forward[kForwardSize];
    for (uint32_t base : { image.base, 0x01000000u }) {
        if (FindExport(image, base, "patch", 0, forward) == kForwardedExport && !memchr(forward, 0, kForwardSize))
            Fail("a forwarder's text without its end", size);
        FindExport(image, base, NULL, 1, forward);
    }
    for (uint32_t at = 0; at < 0x3000 && at < image.size; at += 0x1F3)
        CheckRead(image, at, 1 + at % 79, size);
    CheckRead(image, image.size - 8, 16, size);  // across the view's end
    return 0;
}
