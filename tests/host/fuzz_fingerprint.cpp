// libFuzzer target for the installation check's window-free part: the version
// fingerprints through FILE* (an in-memory stream, as the program reads a file),
// and the library path builder.
#include "core/library_path.h"
#include "install/fingerprint.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

static const size_t kExeValueAt = 224, kExeTextAt = 315030, kRefGlValueAt = 480;
static const unsigned char kExeValue[4] = { 0xF5, 0x3D, 0xD3, 0x37 };  // 0x37D33DF5
static const unsigned char kExeText[12] = "WSOCK32.dll";
static const unsigned char kRefGlValue[4] = { 0x7A, 0xB5, 0x02, 0x00 };  // 177530

static void Check(bool ok, const char* what, size_t size)
{
    if (!ok) {
        fprintf(stderr, "%s (file of %zu bytes)\n", what, size);
        abort();
    }
}

// The test gives the model's answer on a stream of exactly the file's bytes,
// positioned at its end to start with.
static void CheckFile(unsigned char* file, size_t fileSize, bool expected, bool (*onFile)(FILE*))
{
    FILE* stream = fmemopen(file, fileSize, "r");
    Check(stream != NULL, "fmemopen failed", fileSize);
    fseek(stream, 0, SEEK_END);
    bool onFileResult = onFile(stream);
    fclose(stream);
    Check(onFileResult == expected, "the test on FILE* differs from the model", fileSize);
}

static bool Holds(const unsigned char* file, size_t fileSize, size_t at, const unsigned char* expected, size_t n)
{
    return fileSize >= at + n && memcmp(file + at, expected, n) == 0;
}

// A game executable near one of the two sizes that matter, with input bytes laid
// over both fingerprints. The file is one zeroed buffer kept across inputs, of
// which each input writes only the two fingerprints and clears them after: a new
// 300 KB file an input made the run mostly page faults.
static unsigned char g_exe[kExeTextAt + 12 - 64 + 128];  // the largest size below

static void FuzzExe(const uint8_t* data, size_t size)
{
    if (size < 3)
        return;
    size_t fileSize = data[1] & 1 ? 200 + data[2] : kExeTextAt + 12 - 64 + data[2] % 128;
    for (size_t i = 3; i < size && i < 3 + 4 && kExeValueAt + i - 3 < fileSize; i++)
        g_exe[kExeValueAt + i - 3] = data[i];
    for (size_t i = 7; i < size && i < 7 + 12 && kExeTextAt + i - 7 < fileSize; i++)
        g_exe[kExeTextAt + i - 7] = data[i];
    bool expected = Holds(g_exe, fileSize, kExeValueAt, kExeValue, 4)
                    && Holds(g_exe, fileSize, kExeTextAt, kExeText, 12);
    CheckFile(g_exe, fileSize, expected, IsSupportedExe);
    memset(g_exe + kExeValueAt, 0, 4);
    memset(g_exe + kExeTextAt, 0, 12);
}

static void FuzzRefGl(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> file(data + 1, data + size);
    CheckFile(file.data(), file.size(), Holds(file.data(), file.size(), kRefGlValueAt, kRefGlValue, 4),
              IsMatchingRefGl);
}

// A buffer of exactly the given size; the directory and name come from the input,
// split at zero bytes.
static void FuzzPath(const uint8_t* data, size_t size)
{
    if (size < 3)
        return;
    size_t bufferSize = data[1] | (data[2] & 1) << 8;
    std::string rest((const char*)data + 3, size - 3);
    std::string directory = rest.substr(0, rest.find('\0'));
    std::string name;
    if (directory.size() < rest.size())
        name = rest.substr(directory.size() + 1, rest.find('\0', directory.size() + 1) - directory.size() - 1);

    std::vector<char> out(bufferSize > 0 ? bufferSize : 1, '#');
    bool built = BuildLibraryPath(out.data(), bufferSize, directory.c_str(), name.c_str());
    std::string path = directory + "\\" + name;
    bool fits = !directory.empty() && path.size() + 1 <= bufferSize;
    Check(built == fits, "BuildLibraryPath's answer differs from the model", bufferSize);
    if (bufferSize == 0)
        Check(out[0] == '#', "a buffer of size 0 was written", 0);
    else if (built)
        Check(memcmp(out.data(), path.c_str(), path.size() + 1) == 0, "the path differs", bufferSize);
    else
        Check(out[0] == '\0', "a refused path did not leave the buffer empty", bufferSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        FuzzExe(data, size);
        break;
    case 1:
        FuzzRefGl(data, size);
        break;
    default:
        FuzzPath(data, size);
        break;
    }
    return 0;
}
