// The reader of a library file's own headers on small files laid out as a linker lays
// them out: which files map with their headers in place, whether a mapped image is the
// file's, and the file laid out as an image. The buffers are exactly the size given, so
// the host build's sanitizers catch any access beyond.
#include "install/image_file.h"
#include "install/exports.h"
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// Headers in the first 0x200 bytes of the file, two sections: .text (file 0x200, image
// 0x1000) and .edata (file 0x400, image 0x2000) with an export directory naming "patch".
enum : uint32_t {
    kPe = 0x80,
    kFileHeader = kPe + 4,
    kOptional = kFileHeader + 20,
    kSections = kOptional + 0xE0,
    kText = kSections,
    kEdata = kSections + 40,
    kHeadersEnd = kSections + 2 * 40,
    kFileSize = 0x600,
    kImageSize = 0x3000,
    kExports = 0x400,  // in the file; 0x2000 in the image
};

static void Put(Bytes* bytes, uint32_t offset, uint32_t value, int width = 4)
{
    for (int i = 0; i < width; i++)
        (*bytes)[offset + i] = (unsigned char)(value >> (8 * i));
}

static void PutSection(Bytes* file, uint32_t header, const char* name, uint32_t address, uint32_t raw)
{
    memcpy(&(*file)[header], name, strlen(name));
    Put(file, header + 8, 0x200);  // virtual size
    Put(file, header + 12, address);
    Put(file, header + 16, 0x200);  // raw size
    Put(file, header + 20, raw);
}

static Bytes LibraryFile()
{
    Bytes file(kFileSize, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put(&file, 60, kPe);
    memcpy(&file[kPe], "PE", 2);
    Put(&file, kFileHeader, 0x14C, 2);
    Put(&file, kFileHeader + 2, 2, 2);  // sections
    Put(&file, kFileHeader + 4, 0x12345678);  // time stamp
    Put(&file, kFileHeader + 16, 0xE0, 2);
    Put(&file, kOptional, 0x10B, 2);
    Put(&file, kOptional + 16, 0x1000);  // entry point
    Put(&file, kOptional + 28, 0x10000000);  // image base
    Put(&file, kOptional + 32, 0x1000);  // section alignment
    Put(&file, kOptional + 36, 0x200);  // file alignment
    Put(&file, kOptional + 56, kImageSize);
    Put(&file, kOptional + 60, 0x200);  // size of headers
    Put(&file, kOptional + 64, 0xC0FFEE);  // checksum
    Put(&file, kOptional + 92, 16);
    Put(&file, kOptional + 96, 0x2000);  // the export directory
    Put(&file, kOptional + 100, 0x60);
    PutSection(&file, kText, ".text", 0x1000, 0x200);
    PutSection(&file, kEdata, ".edata", 0x2000, kExports);
    file[0x200] = 0xC3;  // the function
    Put(&file, kExports + 20, 1);  // one function, one name
    Put(&file, kExports + 24, 1);
    Put(&file, kExports + 28, 0x2028);
    Put(&file, kExports + 32, 0x202C);
    Put(&file, kExports + 36, 0x2030);
    Put(&file, kExports + 0x28, 0x1000);
    Put(&file, kExports + 0x2C, 0x2040);
    memcpy(&file[kExports + 0x40], "patch", 6);
    return file;
}

static bool Loadable(const Bytes& file)
{
    return IsLoadableImageFile(file.data(), file.size());
}

// Each case changes up to two fields (width 0: none).
struct Edit {
    uint32_t offset;
    int width;
    uint32_t value;
};

static Bytes Edited(const Edit& first, const Edit& second = Edit{ 0, 0, 0 })
{
    Bytes file = LibraryFile();
    Put(&file, first.offset, first.value, first.width);
    Put(&file, second.offset, second.value, second.width);
    return file;
}

TEST(ImageFile, WhichFilesMapWithTheirHeadersInPlace)
{
    const struct {
        const char* name;
        Edit edit, also;
        bool loadable;
    } cases[] = {
        { "as the linker made it", { 0, 0, 0 }, { 0, 0, 0 }, true },
        { "no MZ", { 0, 2, 0x5A4E }, { 0, 0, 0 }, false },
        { "header offset beyond the file", { 60, 4, 0xFFFFFFF0 }, { 0, 0, 0 }, false },
        { "no PE signature", { kPe, 4, 0x4551 }, { 0, 0, 0 }, false },
        { "64-bit machine", { kFileHeader, 2, 0x8664 }, { 0, 0, 0 }, false },
        { "64-bit optional header", { kOptional, 2, 0x20B }, { 0, 0, 0 }, false },
        { "section table beyond the file", { kFileHeader + 16, 2, 0xFFFF }, { 0, 0, 0 }, false },
        { "absurd section count", { kFileHeader + 2, 2, 0xFFFF }, { 0, 0, 0 }, false },
        { "no sections", { kFileHeader + 2, 2, 0 }, { 0, 0, 0 }, true },
        // A section at an address below the end of the section table lays its raw data
        // over the headers, which the loader reads again from the mapping.
        { ".text at address 0", { kText + 12, 4, 0 }, { 0, 0, 0 }, false },
        { ".edata at address 0", { kEdata + 12, 4, 0 }, { 0, 0, 0 }, false },
        { ".edata at the last byte of the section table", { kEdata + 12, 4, kHeadersEnd - 1 }, { 0, 0, 0 }, false },
        { ".edata right after the section table", { kEdata + 12, 4, kHeadersEnd }, { 0, 0, 0 }, true },
        // Without raw data nothing is laid over them.
        { ".text at address 0 without raw data", { kText + 12, 4, 0 }, { kText + 16, 4, 0 }, true },
        // A section that maps the file's own bytes there leaves them in place: images
        // aligned below the page size are laid out so, each section at its file offset.
        { ".text at address 0 from file offset 0", { kText + 12, 4, 0 }, { kText + 20, 4, 0 }, true },
        // These are the system's own image rules to judge.
        { ".edata over .text", { kEdata + 12, 4, 0x1000 }, { 0, 0, 0 }, true },
        { ".edata beyond the image's size", { kEdata + 12, 4, 0x7FFFF000 }, { 0, 0, 0 }, true },
        { ".edata's raw data beyond the file", { kEdata + 20, 4, 0xFFFFFE00 }, { 0, 0, 0 }, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.loadable, Loadable(Edited(c.edit, c.also))) << c.name;
    }
}

// Cut anywhere before the end of its section table, a file is no image.
TEST(ImageFile, FilesCutShort)
{
    Bytes full = LibraryFile();
    const uint32_t sizes[] = { 0, 1, 63, 64, kPe + 4, kOptional + 95, kOptional + 96, kHeadersEnd - 1, kHeadersEnd,
                               kFileSize };
    for (uint32_t size : sizes) {
        Bytes cut(full.begin(), full.begin() + size);
        EXPECT_EQ(size >= kHeadersEnd, Loadable(cut)) << size << " bytes";
    }
}

TEST(ImageFile, AnImageIsTheFilesOnlyWithItsHeaders)
{
    const Bytes file = LibraryFile();
    const struct {
        const char* name;
        Edit edit;
        bool same;
    } cases[] = {
        { "the file itself", { 0, 0, 0 }, true },
        { "mapped at another base", { kOptional + 28, 4, 0x20000000 }, true },
        { "another time stamp", { kFileHeader + 4, 4, 0x63F14E2B }, false },
        { "other characteristics", { kFileHeader + 18, 2, 0x2000 }, false },
        { "another entry point", { kOptional + 16, 4, 0x1010 }, false },
        { "another image size", { kOptional + 56, 4, 0x28000 }, false },
        { "another header size", { kOptional + 60, 4, 0x400 }, false },
        { "another checksum", { kOptional + 64, 4, 0 }, false },
        { "no image at all", { 0, 1, 0 }, false },
    };
    for (const auto& c : cases) {
        Bytes image = Edited(c.edit);
        EXPECT_EQ(c.same, IsImageOfFile(image.data(), image.size(), file.data(), file.size())) << c.name;
    }
    Bytes cut(file.begin(), file.begin() + kHeadersEnd - 1);
    EXPECT_FALSE(IsImageOfFile(cut.data(), cut.size(), file.data(), file.size())) << "too little can be read";
}

// The file laid out as the image it describes: the export directory lies where its
// address says, and the export reader finds "patch".
TEST(ImageFile, LaidOutAsTheImage)
{
    const Bytes file = LibraryFile();
    ASSERT_EQ(kImageSize, ImageSizeOf(file.data(), file.size()));
    Bytes image(kImageSize, 0);
    LayOutImage(file.data(), file.size(), image.data(), image.size());
    EXPECT_TRUE(IsImageOfFile(image.data(), image.size(), file.data(), file.size()));
    EXPECT_EQ(0xC3, image[0x1000]);
    EXPECT_EQ(0, memcmp(&image[0x2040], "patch", 6));
    EXPECT_TRUE(ExportsFunction(image.data(), image.size(), "patch"));
    EXPECT_FALSE(ExportsFunction(file.data(), file.size(), "patch")) << "the file as it lies is no image";
}

// Raw data is cut at the section's virtual size, at the end of the file and at the end
// of the image; a later section is laid over an earlier one.
TEST(ImageFile, LayOutCutsAtEveryEnd)
{
    const struct {
        const char* name;
        Edit edit;
        uint32_t imageSize;
        uint32_t at;  // an image byte to look at
        unsigned char expected;
    } cases[] = {
        { "virtual size cuts the raw data", { kEdata + 8, 4, 0x40 }, kImageSize, 0x2040, 0 },
        { "virtual size 0 takes the raw size", { kEdata + 8, 4, 0 }, kImageSize, 0x2040, 'p' },
        { "raw data cut by the end of the file", { kEdata + 20, 4, kFileSize - 0x10 }, kImageSize, 0x2010, 0 },
        { "raw data cut by the end of the image", { kEdata + 12, 4, kImageSize - 0x20 }, kImageSize, kImageSize - 1,
          0 },
        { "raw data beyond the file", { kEdata + 20, 4, 0xFFFFFFFF }, kImageSize, 0x2040, 0 },
        { "address beyond the image", { kEdata + 12, 4, 0xFFFFFFFF }, kImageSize, 0x2040, 0 },
        { "a later section over an earlier one", { kEdata + 12, 4, 0x1000 }, kImageSize, 0x1000, 0 },
        { "an image smaller than its headers", { 0, 0, 0 }, 0x100, 0, 'M' },
    };
    for (const auto& c : cases) {
        Bytes file = Edited(c.edit);
        Bytes image(c.imageSize, 0);
        LayOutImage(file.data(), file.size(), image.data(), image.size());
        EXPECT_EQ(c.expected, image[c.at]) << c.name;
    }
    Bytes none(kImageSize, 0);
    Bytes text(16, 'x');
    LayOutImage(text.data(), text.size(), none.data(), none.size());
    EXPECT_EQ(Bytes(kImageSize, 0), none) << "a file that is no image lays out nothing";
}
