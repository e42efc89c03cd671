// Synthetic game files for the fingerprint tests: the bytes of version 1.21's
// executable and "ref_gl.dll", or of files that differ from them. Window-free, so
// that the host build uses them too.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>

// Sizes just large enough for the fingerprints of version 1.21.
const size_t kExeSize = 315042;
const size_t kRefGlSize = 484;
const uint32_t kExeValue = 0x37D33DF5;
const uint32_t kRefGlValue = 177530;
const std::string kExeText("WSOCK32.dll\0", 12);

// The four bytes of a 32-bit value, least significant first.
inline std::string LittleEndian32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[i] = (char)(value >> (8 * i));
    return bytes;
}

// part laid over bytes at offset, as far as bytes reach.
inline void PutBytes(std::string* bytes, size_t offset, const std::string& part)
{
    for (size_t i = 0; i < part.size() && offset + i < bytes->size(); i++)
        (*bytes)[offset + i] = part[i];
}

// A file of size bytes starting with "MZ", zero elsewhere, with value (little-endian)
// at 224 and text at 315030, each as far as the file holds it.
inline std::string ExeBytes(uint32_t value, const std::string& text, size_t size = kExeSize)
{
    std::string bytes(size, '\0');
    PutBytes(&bytes, 0, "MZ");
    PutBytes(&bytes, 224, LittleEndian32(value));
    PutBytes(&bytes, 315030, text);
    return bytes;
}

inline std::string SupportedExe()
{
    return ExeBytes(kExeValue, kExeText);
}

// The same for "ref_gl.dll" with value at 480.
inline std::string RefGlBytes(uint32_t value, size_t size = kRefGlSize)
{
    std::string bytes(size, '\0');
    PutBytes(&bytes, 0, "MZ");
    PutBytes(&bytes, 480, LittleEndian32(value));
    return bytes;
}
