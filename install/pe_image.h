// A library file as the system lays it out when it maps it as an image, described from
// the file's own bytes, and the loader's reading of that image: whether it loads, and
// what it exports. The rules are those of Wine's image mapping and loader; what only
// this process can tell (whether the image's base is free) the caller says. Free of any
// window or platform call, so that tests and the host build (fuzzers included) can use
// it directly. Nothing outside the file's bytes is ever read.
#pragma once
#include <stddef.h>
#include <stdint.h>

// An image, as addresses from its base: each byte is a byte of the file or a zero, and
// each page can be read or not, as the system's mapping leaves them.
struct MappedImage {
    const unsigned char* file;  // the file's bytes (or a loaded module's memory)
    size_t fileSize;
    uint32_t size;              // the view: SizeOfImage rounded up to whole pages
    uint32_t headerSize;        // the file's first bytes, mapped at address 0
    uint32_t sectionTable;      // file offset of the section table
    uint32_t sectionCount;
    uint32_t base;              // the file's ImageBase, where the view goes if it is free
    bool flat;                  // aligned below a page: the whole file mapped at address 0
};

// Whether the system maps the size bytes of file as an image: the checks made when the
// image section is created and when it is mapped. On true, image describes the mapping.
bool MapImageFile(const unsigned char* file, size_t size, MappedImage* image);

// A loaded module's memory, size bytes from its base, as an image to read.
void ImageOfModule(const unsigned char* module, size_t size, MappedImage* image);

// Copies count bytes at address of the image into out; false if any of them lies
// outside the view or on a page that cannot be read.
bool ReadImage(const MappedImage& image, uint32_t address, void* out, size_t count);

// Whether the loader takes the image, mapped at module, as a module: the headers it
// reads again from the image, its relocations where module is not its base, and its
// security cookie.
bool LoaderAccepts(const MappedImage& image, uint32_t module);

enum ExportKind { kNoExport, kExportedFunction, kForwardedExport };

enum { kForwardSize = 512 };  // a forwarder's text "library.function" with its zero

// Looks an export up as the loader does: a name by binary search of the name table
// (which the linker sorts), then through the ordinal table; with name NULL, the
// ordinal as a forwarder writes it ("library.#ordinal", before the directory's base
// is taken off). The image is read as mapped at moduleBase. A forwarder's text goes
// into forward; following it is for the caller.
ExportKind FindExport(const MappedImage& image, uint32_t moduleBase, const char* name, uint32_t ordinal,
                      char forward[kForwardSize]);
