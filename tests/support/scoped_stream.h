// A stdio stream over given bytes, opened the way the program opens its files, for
// the tests of the window-free units on both builds. Under Windows (Wine) it is a
// real temporary file opened by fopen in the given mode, so msvcrt's text mode
// applies; on the host it is an in-memory stream (fmemopen, open_memstream), where
// text and binary mode are the same.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

class ScopedStream {
public:
    // mode "r" or "rb" reads bytes; "w" or "wb" starts an empty file to write (bytes unused).
    ScopedStream(const std::string& bytes, const char* mode) : bytes_(bytes), file_(NULL)
    {
        bool writing = mode[0] == 'w';
#ifdef _WIN32
        char directory[MAX_PATH];
        char name[MAX_PATH];
        if (GetTempPathA(sizeof directory, directory) && GetTempFileNameA(directory, "zpc", 0, name)) {
            name_ = name;
            FILE* out = fopen(name, "wb");
            if (out) {
                bool ok = writing || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
                if (fclose(out) == 0 && ok)
                    file_ = fopen(name, mode);
            }
        }
#else
        memory_ = NULL;
        memorySize_ = 0;
        if (writing)
            file_ = open_memstream(&memory_, &memorySize_);
        else if (!bytes_.empty())
            file_ = fmemopen(&bytes_[0], bytes_.size(), "r");
        else
            file_ = fmemopen(const_cast<char*>(""), 0, "r");  // an empty stream
#endif
    }
    ~ScopedStream()
    {
        Close();
#ifdef _WIN32
        if (!name_.empty())
            DeleteFileA(name_.c_str());
#else
        free(memory_);
#endif
    }
    FILE* file() const { return file_; }

    // Closes the stream and gives the bytes it holds, as stored.
    std::string Bytes()
    {
        Close();
#ifdef _WIN32
        std::string bytes;
        FILE* in = fopen(name_.c_str(), "rb");
        if (in) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
                bytes.append(buffer, n);
            fclose(in);
        }
        return bytes;
#else
        return memory_ ? std::string(memory_, memorySize_) : bytes_;
#endif
    }

private:
    void Close()
    {
        if (file_)
            fclose(file_);
        file_ = NULL;
    }

    ScopedStream(const ScopedStream&);
    ScopedStream& operator=(const ScopedStream&);

    std::string bytes_;
    FILE* file_;
#ifdef _WIN32
    std::string name_;
#else
    char* memory_;
    size_t memorySize_;
#endif
};
