// libFuzzer target for the readers of a library: the input is a file, and also a mapped
// image, copied into buffers of exactly their size so that any read beyond is caught.
// Every check only gets easier with more bytes, so the answers for the input without
// its last byte are never yes where the whole input's are no: an image that exports
// "patch" still does once bytes are added at its end, and so does a file whose headers
// stay in place when mapped. A file whose headers stay in place keeps them when laid
// out as an image.
#include "install/exports.h"
#include "install/image_file.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

static bool Exports(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> image(data, data + size);
    return ExportsFunction(image.data(), image.size(), "patch");
}

static bool Loadable(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> file(data, data + size);
    return IsLoadableImageFile(file.data(), file.size());
}

// Lays the file out in an image of its own size, at most 64 KiB, and reads its exports
// there; whether the image then carries the file's headers.
static bool LaidOutWithItsHeaders(const uint8_t* data, size_t size, size_t* imageSize)
{
    std::vector<unsigned char> file(data, data + size);
    size_t wanted = ImageSizeOf(file.data(), file.size());
    std::vector<unsigned char> image(wanted < 0x10000 ? wanted : 0x10000, 0);
    LayOutImage(file.data(), file.size(), image.data(), image.size());
    ExportsFunction(image.data(), image.size(), "patch");
    *imageSize = image.size();
    return IsImageOfFile(image.data(), image.size(), file.data(), file.size());
}

static void Fail(const char* what, size_t size)
{
    fprintf(stderr, "%s (%zu bytes)\n", what, size);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool exports = Exports(data, size);
    if (size > 0 && Exports(data, size - 1) && !exports)
        Fail("the export is lost when the image grows by one byte", size);
    bool loadable = Loadable(data, size);
    if (size > 0 && Loadable(data, size - 1) && !loadable)
        Fail("the file stops mapping with its headers when it grows by one byte", size);
    size_t imageSize = 0;
    bool kept = LaidOutWithItsHeaders(data, size, &imageSize);
    // The headers the check looks at end within a full optional header past the file's end.
    if (loadable && imageSize >= size + 224 && !kept)
        Fail("a file that maps with its headers loses them when laid out", size);
    return 0;
}
