// The loader's reading of a library image that the system has mapped: the headers it
// finds there, whether it takes the image as a module, and the export it finds for a
// name or an ordinal. Free of any window or platform call: the caller says which bytes
// of the view can be read or written, so that tests and the host build (fuzzers
// included) use it on plain memory. Nothing outside the view is ever read.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { kCanRead = 1, kCanWrite = 2 };

// A view of an image, as the system mapped it.
struct ImageView {
    const unsigned char* base;
    uint32_t size;
    // How many of the count bytes from at allow access (kCanRead, or kCanRead |
    // kCanWrite), counted from the first; at and count lie within the view.
    size_t (*accessible)(const unsigned char* at, size_t count, int access);
    // Makes count bytes from at, within the view, readable and writable, as the loader
    // does before it relocates (NtProtectVirtualMemory with PAGE_READWRITE).
    void (*open)(const unsigned char* at, size_t count);
};

// Copies count bytes at offset of the view into out; false if any of them lies outside
// the view or cannot be read.
bool ReadView(const ImageView& view, uint32_t offset, void* out, size_t count);

// Whether the loader takes the mapped image as a module: it finds the NT headers from
// the DOS header, and where the view is not at the base that the mapped headers name
// (the system mapped it elsewhere and left the relocation to the loader), the
// relocations go through.
bool LoaderAccepts(const ImageView& view);

enum ExportKind { kNoExport, kExportedFunction, kForwardedExport };

struct Export {
    ExportKind kind;
    uint32_t index;       // the export's entry in the function table
    const char* forward;  // a forwarder's text "library.function", its zero within the view
};

// Looks an export up as the loader does: a name by binary search of the name table
// (which the linker sorts), then through the ordinal table; with name NULL, the
// ordinal as a forwarder writes it ("library.#ordinal", before the directory's base is
// taken off). Following a forwarder is for the caller.
Export FindExport(const ImageView& view, const char* name, uint32_t ordinal);
