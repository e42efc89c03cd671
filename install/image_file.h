// Reading a library file's own headers, free of any window or platform call so that
// tests and the host build (fuzzers included) can use it directly.
#pragma once
#include <stddef.h>

// Whether the size bytes of a file are a 32-bit (i386, PE32) image whose headers stay
// in place when it is mapped: the DOS and PE signatures, the machine, the fixed part of
// the optional header and the section table lie within the file, and no section lays
// raw data from elsewhere in the file over the headers that the loader reads again from
// the mapped image (up to the end of the section table or of a full optional header,
// whichever is later). A section over them is allowed only where it maps the file's own
// bytes there (its raw data starts at its own address), as in images aligned below the
// page size. Everything else about the sections is left to the system's image rules.
bool IsLoadableImageFile(const unsigned char* file, size_t size);

// The image size (SizeOfImage) of a file whose headers are those of a 32-bit image, as
// IsLoadableImageFile reads them; else 0.
size_t ImageSizeOf(const unsigned char* file, size_t size);

// Lays a file out as a mapping of it as an image would: into image, imageSize bytes
// that the caller has zeroed, the headers (as far as IsLoadableImageFile counts them, or
// SizeOfHeaders where that is more) at 0, then each section's raw data at its address,
// no more of it than its virtual size where that is set and smaller, cut at the end of
// the file and of the image, later sections over earlier ones. For a file whose name
// the system maps to a library of its own, so that the file's exports can still be
// read; none of the system's other image rules is checked. Nothing outside either
// buffer is read or written, whatever the headers say.
void LayOutImage(const unsigned char* file, size_t fileSize, unsigned char* image, size_t imageSize);

// Whether a mapped image, of which imageSize bytes from its base can be read, carries
// the headers of the file of fileSize bytes: the same file header, entry point, image
// size, header size and checksum. A loader that maps a library of its own in place of
// the file gives a module that does not. False when either cannot be read as a 32-bit
// image's headers.
bool IsImageOfFile(const unsigned char* image, size_t imageSize, const unsigned char* file, size_t fileSize);
