// libFuzzer target for the loader's reading of a mapped image: the input is the view,
// copied into a buffer of exactly its size so that any read beyond is caught. Its last
// bytes say which of its pages cannot be read or written. It is judged as the loader
// would judge it at its base and elsewhere, and the export "patch" and an ordinal are
// looked up; a forwarder's text always ends within the view, and nothing outside the
// view is asked about.
#include "install/pe_image.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

static const unsigned char* g_base;
static size_t g_size;
static unsigned char g_pages[16];  // per page of 4 KiB: the access bits, the first 16 pages

static int PageAccess(size_t offset)
{
    size_t page = offset / 0x1000;
    return page < sizeof g_pages ? g_pages[page] : kCanRead | kCanWrite;
}

static size_t Accessible(const unsigned char* at, size_t count, int access)
{
    if (at < g_base || at + count > g_base + g_size) {
        fprintf(stderr, "a range outside the view asked about\n");
        abort();
    }
    size_t done = 0;
    while (done < count && (PageAccess(at + done - g_base) & access) == access)
        done += 0x1000 - (at + done - g_base) % 0x1000;
    return done < count ? done : count;
}

static void Open(const unsigned char* at, size_t count)
{
    Accessible(at, count, 0);
    for (size_t offset = at - g_base; offset < (size_t)(at - g_base) + count; offset += 0x1000)
        if (offset / 0x1000 < sizeof g_pages)
            g_pages[offset / 0x1000] = kCanRead | kCanWrite;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof g_pages)
        return 0;
    std::vector<unsigned char> bytes(data, data + size - sizeof g_pages);
    for (int elsewhere = 0; elsewhere < 2; elsewhere++) {
        for (size_t i = 0; i < sizeof g_pages; i++)
            g_pages[i] = data[size - sizeof g_pages + i] & (kCanRead | kCanWrite);
        g_base = bytes.data();
        g_size = bytes.size();
        ImageView view = { bytes.data(), (uint32_t)bytes.size(), Accessible, Open };
        // The mapped headers' image base: the view's address, else another, which the
        // loader relocates from.
        size_t pe = bytes.size() >= 64 ? (size_t)bytes[60] | (size_t)bytes[61] << 8 : bytes.size();
        if (pe + 56 <= bytes.size()) {
            uint32_t base = (uint32_t)(uintptr_t)bytes.data() + (elsewhere ? 0x10000 : 0);
            memcpy(&bytes[pe + 52], &base, 4);
        }
        LoaderAccepts(view);
        Export found = FindExport(view, "patch", 0);
        if (found.kind == kForwardedExport
            && !memchr(found.forward, 0, bytes.data() + bytes.size() - (const unsigned char*)found.forward))
            abort();
        FindExport(view, NULL, 1);
    }
    return 0;
}
