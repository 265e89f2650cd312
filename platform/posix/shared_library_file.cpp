/*
 * Checks a library file by reading its ELF headers through a plain descriptor, without loading it.
 * The checks run from cheap to detailed, and each relies on those before it: file kind, ELF
 * identification, match with the running program, full header, bounds of the header tables, then
 * each loadable segment. The first that fails gives the returned reason.
 */
#include "shared_library_file.h"

#include "descriptor.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// All of it from offset, or false.
bool readAt(int descriptor, void *into, std::size_t size, off_t offset)
{
    auto *bytes = static_cast<char *>(into);
    while (size > 0) {
        const ssize_t got = ::pread(descriptor, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: a partly filled buffer counts as failure, not as a short
        // result.
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
        offset += got;
    }
    return true;
}

// The program's own header, which the library's must match: mapped where the program's first
// segment begins.
const ElfW(Ehdr) * programHeader()
{
    // Any address inside the program would do; this function's own is at hand, and dladdr gives
    // the base of the object that holds it.
    Dl_info program = {};
    if (::dladdr(reinterpret_cast<const void *>(&whyNoSharedLibrary), &program) == 0)
        return nullptr;
    return static_cast<const ElfW(Ehdr) *>(program.dli_fbase);
}

// Whether a table of count entries of size bytes from offset lies within the file.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t fileSize)
{
    // Dividing the room left, rather than multiplying count by size, keeps huge header values from
    // wrapping round to a small number. With offset 4096, size 1 and a file of 10,000 bytes, a
    // count of 5904 fits and 5905 does not.
    return offset <= fileSize && count <= (fileSize - offset) / (size ? size : 1);
}

} // namespace

std::string whyNoSharedLibrary(const std::string &path)
{
    // Non-blocking, so that opening a pipe returns at once.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return std::strerror(errno);
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "it is " + describeFileKind(status.st_mode) + ", not a file";
    const std::uint64_t fileSize = std::uint64_t(status.st_size);

    // The identification bytes come first and alone, since their layout is the same in every ELF
    // class; the fields after them can be read as this program's header type only once class and
    // byte order match.
    ElfW(Ehdr) header = {};
    if (!readAt(file.get(), header.e_ident, EI_NIDENT, 0)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "it is no shared library (not in the ELF format)";
    const ElfW(Ehdr) *own = programHeader();
    if (own
        && (header.e_ident[EI_CLASS] != own->e_ident[EI_CLASS]
            || header.e_ident[EI_DATA] != own->e_ident[EI_DATA]))
        return "it is built for another kind of machine than this program";
    if (!readAt(file.get(), &header, sizeof header, 0))
        return "it is cut short: it has " + std::to_string(fileSize) + " bytes";
    if (own && header.e_machine != own->e_machine)
        return "it is built for another kind of machine than this program";
    if (header.e_type != ET_DYN)
        return "it is no shared library";
    // The entry size must be exactly this program's, because the loop below steps through the
    // table by sizeof segment. A file without section headers passes.
    if (header.e_phentsize != sizeof(ElfW(Phdr))
        || !within(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), fileSize)
        || (header.e_shnum > 0
            && !within(header.e_shoff, header.e_shnum, header.e_shentsize, fileSize)))
        return "it is cut short: its headers lie beyond its " + std::to_string(fileSize) + " bytes";
    for (ElfW(Half) index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment = {};
        if (!readAt(file.get(), &segment, sizeof segment,
                    off_t(header.e_phoff + std::uint64_t(index) * sizeof segment)))
            return std::strerror(errno);
        // Only loadable segments count, and by their size in the file, as memory beyond p_filesz
        // is zero-filled and needs no bytes there.
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, 1, fileSize))
            return "it is cut short: its contents need "
                    + std::to_string(segment.p_offset + segment.p_filesz) + " bytes, it has "
                    + std::to_string(fileSize);
    }
    return {};
}
