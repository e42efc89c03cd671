// The fingerprint tests on the host under the sanitizers: buffers of exactly the
// file's size, so a read one byte past it is caught.
#include "install/fingerprint.h"
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <vector>

static std::vector<unsigned char> SupportedExe(size_t size)
{
    std::vector<unsigned char> bytes(size, 0);
    const unsigned char value[4] = { 0xF5, 0x3D, 0xD3, 0x37 };
    for (size_t i = 0; i < 4 && 224 + i < size; i++)
        bytes[224 + i] = value[i];
    const char text[12] = "WSOCK32.dll";
    for (size_t i = 0; i < 12 && 315030 + i < size; i++)
        bytes[315030 + i] = (unsigned char)text[i];
    return bytes;
}

TEST(HostFingerprint, FilesCutAroundTheFingerprints)
{
    const size_t exeSizes[] = { 0, 1, 224, 227, 228, 315030, 315041, 315042, 315043 };
    for (size_t size : exeSizes) {
        std::vector<unsigned char> bytes = SupportedExe(size);
        EXPECT_EQ(size >= 315042, IsSupportedExeBytes(bytes.data(), bytes.size())) << size << " bytes";
        FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
        if (size > 0) {  // a stream needs at least one byte on some C libraries
            ASSERT_TRUE(file != NULL);
            EXPECT_EQ(size >= 315042, IsSupportedExe(file)) << size << " bytes through FILE*";
            fclose(file);
        } else if (file) {
            fclose(file);
        }
    }
    const size_t refGlSizes[] = { 0, 480, 483, 484 };
    for (size_t size : refGlSizes) {
        std::vector<unsigned char> bytes(size, 0);
        if (size >= 484) {
            bytes[480] = 0x7A;
            bytes[481] = 0xB5;
            bytes[482] = 0x02;
        }
        EXPECT_EQ(size >= 484, IsMatchingRefGlBytes(bytes.data(), bytes.size())) << size << " bytes";
    }
}

// Buffers of exactly each size around the path's length: nothing is written past them.
TEST(HostFingerprint, PathInBuffersOfExactlyEachSize)
{
    for (size_t size = 1; size <= 16; size++) {
        std::vector<char> out(size, '#');
        bool built = BuildLibraryPath(out.data(), size, "C:\\a", "b.dll");
        EXPECT_EQ(size >= 11, built) << "size " << size;
        EXPECT_STREQ(size >= 11 ? "C:\\a\\b.dll" : "", out.data()) << "size " << size;
    }
}
