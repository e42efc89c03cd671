// The export reader on small images laid out as the loader maps them: a table of
// corruptions, each pushing one field out of range, and images cut short. The buffers
// are exactly the size given, so the host build's sanitizers catch any read beyond.
#include "install/exports.h"
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

typedef std::vector<unsigned char> Image;

// Where the fields lie: headers at 0, the export directory at 0x1000 with two
// functions, "other" (ordinal 0) and "patch" (ordinal 1), whose code lies at 0x1800.
enum : uint32_t {
    kImageSize = 0x2000,
    kPe = 0x80,
    kSizeOfOptionalHeader = kPe + 4 + 16,
    kOptional = kPe + 4 + 20,
    kDirectoryCount = kOptional + 92,
    kExportEntry = kOptional + 96,
    kDirectory = 0x1000,
    kDirectorySize = 0x80,
    kFunctionCount = kDirectory + 20,
    kNameCount = kDirectory + 24,
    kFunctionsField = kDirectory + 28,
    kNamesField = kDirectory + 32,
    kOrdinalsField = kDirectory + 36,
    kFunctions = kDirectory + 0x28,
    kNames = kDirectory + 0x30,
    kOrdinals = kDirectory + 0x38,
    kLibraryName = kDirectory + 0x40,
    kOtherName = kDirectory + 0x50,
    kPatchName = kDirectory + 0x58,
    kForwarder = kDirectory + 0x60,  // inside the directory's size
    kCode = 0x1800,
};

static void Put(Image* image, uint32_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width; i++)
        (*image)[offset + i] = (unsigned char)(value >> (8 * i));
}

static void PutText(Image* image, uint32_t offset, const char* text)
{
    memcpy(&(*image)[offset], text, strlen(text) + 1);
}

// A 32-bit library exporting "other" and patchName (in that order of the name table).
static Image MappedImage(const char* patchName = "patch")
{
    Image image(kImageSize, 0);
    PutText(&image, 0, "MZ");
    Put(&image, 60, kPe, 4);
    PutText(&image, kPe, "PE");
    Put(&image, kPe + 4, 0x14C, 2);  // i386
    Put(&image, kSizeOfOptionalHeader, 0xE0, 2);
    Put(&image, kOptional, 0x10B, 2);
    Put(&image, kDirectoryCount, 16, 4);
    Put(&image, kExportEntry, kDirectory, 4);
    Put(&image, kExportEntry + 4, kDirectorySize, 4);
    Put(&image, kDirectory + 12, kLibraryName, 4);
    Put(&image, kDirectory + 16, 1, 4);  // ordinal base
    Put(&image, kFunctionCount, 2, 4);
    Put(&image, kNameCount, 2, 4);
    Put(&image, kFunctionsField, kFunctions, 4);
    Put(&image, kNamesField, kNames, 4);
    Put(&image, kOrdinalsField, kOrdinals, 4);
    Put(&image, kFunctions, kCode, 4);
    Put(&image, kFunctions + 4, kCode + 4, 4);
    Put(&image, kNames, kOtherName, 4);
    Put(&image, kNames + 4, kPatchName, 4);
    Put(&image, kOrdinals, 0, 2);
    Put(&image, kOrdinals + 2, 1, 2);
    PutText(&image, kLibraryName, "library.dll");
    PutText(&image, kOtherName, "other");
    PutText(&image, kPatchName, patchName);
    PutText(&image, kForwarder, "marker.patch");
    return image;
}

static bool Exports(const Image& image)
{
    return ExportsFunction(image.data(), image.size(), "patch");
}

TEST(Exports, OnlyTheExactNameCounts)
{
    EXPECT_TRUE(Exports(MappedImage()));
    for (const char* name : { "Patch", "PATCH", "_patch", "patch@0", "patchx", "patc", "" }) {
        EXPECT_FALSE(Exports(MappedImage(name))) << '"' << name << '"';
    }
    Image reversed = MappedImage();  // not sorted: found all the same
    Put(&reversed, kNames, kPatchName, 4);
    Put(&reversed, kNames + 4, kOtherName, 4);
    Put(&reversed, kOrdinals, 1, 2);
    Put(&reversed, kOrdinals + 2, 0, 2);
    EXPECT_TRUE(Exports(reversed));
}

// Each field out of range; the image stays the full kImageSize bytes.
TEST(Exports, EveryFieldOutOfRange)
{
    const struct {
        const char* name;
        uint32_t offset;
        int width;
        uint32_t value;
        bool exported;
    } cases[] = {
        { "no MZ", 0, 2, 0x5A4E, false },
        { "header offset beyond the image", 60, 4, 0xFFFFFFF0, false },
        { "header offset leaves no room for the headers", 60, 4, kImageSize - 100, false },
        { "no PE signature", kPe, 4, 0x4551, false },
        { "optional header too small for the export entry", kSizeOfOptionalHeader, 2, 100, false },
        { "64-bit optional header", kOptional, 2, 0x20B, false },
        { "no data directory entries", kDirectoryCount, 4, 0, false },
        { "no export directory", kExportEntry, 4, 0, false },
        { "directory beyond the image", kExportEntry, 4, 0xFFFFFFF0, false },
        { "directory cut by the end of the image", kExportEntry, 4, kImageSize - 39, false },
        { "absurd function count", kFunctionCount, 4, 0xFFFFFFFF, false },
        { "function count whose table size wraps", kFunctionCount, 4, 0x40000001, false },
        { "function table beyond the image", kFunctionsField, 4, 0xFFFFFFFC, false },
        { "function table cut by the end", kFunctionsField, 4, kImageSize - 4, false },
        { "absurd name count", kNameCount, 4, 0xFFFFFFFF, false },
        { "name count whose table size wraps", kNameCount, 4, 0x40000001, false },
        { "name table beyond the image", kNamesField, 4, 0xFFFFFFFF, false },
        { "name table cut by the end", kNamesField, 4, kImageSize - 4, false },
        { "ordinal table cut by the end", kOrdinalsField, 4, kImageSize - 2, false },
        { "another name outside the image", kNames, 4, kImageSize, false },
        { "the name outside the image", kNames + 4, 4, 0xFFFFFFFF, false },
        { "the name cut by the end", kNames + 4, 4, kImageSize - 3, false },
        { "ordinal beyond the functions", kOrdinals + 2, 2, 2, false },
        { "largest ordinal", kOrdinals + 2, 2, 0xFFFF, false },
        { "function at address 0", kFunctions + 4, 4, 0, false },
        { "function outside the image", kFunctions + 4, 4, kImageSize, false },
        { "forwarder", kFunctions + 4, 4, kForwarder, true },
        { "absurd directory size: the function counts as a forwarder", kExportEntry + 4, 4, 0xFFFFFFFF, true },
        { "a name count of one keeps only the other", kNameCount, 4, 1, false },
        { "no names at all", kNameCount, 4, 0, false },
        { "one function: the ordinal is out of range", kFunctionCount, 4, 1, false },
    };
    for (const auto& c : cases) {
        Image image = MappedImage();
        Put(&image, c.offset, c.value, c.width);
        EXPECT_EQ(c.exported, Exports(image)) << c.name;
    }
}

// Cut anywhere before the zero byte of "patch", an image has no export. The export
// is a forwarder here, so that nothing after the name is needed.
TEST(Exports, ImagesCutShort)
{
    Image full = MappedImage();
    Put(&full, kFunctions + 4, kForwarder, 4);
    const uint32_t needed = kPatchName + 6;
    const uint32_t sizes[] = { 0, 1, 63, 64, kPe + 4, kExportEntry + 8, kDirectory, kDirectory + 39,
                               kDirectory + 40, kOrdinals + 3, kPatchName, kPatchName + 5, needed, needed + 1,
                               kImageSize };
    for (uint32_t size : sizes) {
        Image cut(full.begin(), full.begin() + size);
        EXPECT_EQ(size >= needed, ExportsFunction(cut.data(), cut.size(), "patch")) << size << " bytes";
    }
}

// The first of two "patch" names stands at the very end of the image, and its function
// lies beyond it: the directory is not the patch's. One byte less and that name is cut
// off; it could still be "patch", so the answer stays no rather than turning to the
// second name.
TEST(Exports, NameCutOffByTheEndOfTheImage)
{
    Image image = MappedImage();
    Put(&image, kNames, kImageSize - 6, 4);
    PutText(&image, kImageSize - 6, "patch");
    Put(&image, kFunctions, kImageSize, 4);
    EXPECT_FALSE(Exports(image));
    image.pop_back();
    EXPECT_FALSE(Exports(image)) << "cut by one byte";
}
