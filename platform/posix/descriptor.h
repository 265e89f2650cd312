#pragma once

#include <sys/types.h>

#include <string>

// A file descriptor, closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_descriptor; }
    // Empty when the close went well, else why not: on some file systems a write fails only
    // here.
    std::string close();

private:
    int m_descriptor;
};

// What a file of that mode is, for a message: "a folder", "a device", "a pipe", "a socket".
std::string describeFileKind(mode_t mode);

// Where the process has no descriptor left to open because of its limit of open files, says so
// in words that name the limit; empty while one is free.
std::string descriptorLimitReached();
