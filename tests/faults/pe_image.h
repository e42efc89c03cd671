// Minimal DLL images made in memory, for a game directory's libraries.
#pragma once
#include <string>

enum PeKind { kPe32, kPe32Plus };  // a 32-bit (i386) or a 64-bit (x86-64) library

// Where the export table lies: in the one section (file 0x200, image 0x1000); in the
// one section of an image aligned below a page, laid over the headers from the file's
// own first bytes; in the headers of an image without sections and without room for an
// optional header before its (empty) section table. In the last two, an address is the
// file offset.
enum PeLayout { kInSection, kFoldedOverHeaders, kInHeaders };

// The bytes of a DLL without code to run or imports, that exports one function
// of the given name (or nothing when exportName is NULL). With forwardTo
// ("library.function") the export is a forwarder to that function instead.
std::string MakeDllImage(PeKind kind, const char* exportName, const char* forwardTo = NULL,
                         PeLayout layout = kInSection);

// File offsets of the fields of a 32-bit image from MakeDllImage that exports a
// name from its section, for tests that corrupt them; the section maps file offset
// 0x200 to 0x1000.
enum PeField {
    kPeExportEntry = 0xF8,             // the export directory's address and size
    kPeSectionFlags = 0x19C,           // the one section's characteristics
    kPeExportDirectory = 0x200,
    kPeFunctionCount = 0x200 + 20,
    kPeNameCount = 0x200 + 24,
    kPeFunctionTable = 0x200 + 28,     // addresses of the three tables
    kPeNameTable = 0x200 + 32,
    kPeOrdinalTable = 0x200 + 36,
    kPeFunction = 0x200 + 40,          // the one entry of each table
    kPeName = 0x200 + 44,
    kPeOrdinal = 0x200 + 48,
};
enum { kPeImageSize = 0x2000 };  // SizeOfImage: the headers' page and the section's

// Writes the low width bytes of value (little-endian) at offset.
void PutField(std::string* image, size_t offset, unsigned value, int width = 4);
