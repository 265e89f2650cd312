#include "posix_files.h"

#include "descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough to take a long line in few reads.
constexpr std::size_t ReadPieceSize = 64 * 1024;
// Names of temporary files to try before giving up on one beside the file.
constexpr int TemporaryNameAttempts = 100;

std::string reason(int error)
{
    return std::strerror(error);
}

bool missing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// What stands in the settings file's place, as reading and saving both see it: only a regular
// file, or a link to one, is a settings file. Nothing, or a link that leads nowhere, is none
// yet; anything else is none and takes no save either.
struct Place
{
    enum class Holds { Nothing, DanglingLink, File, SomethingElse };
    Holds holds = Holds::Nothing;
    // For SomethingElse: why no save may go there.
    std::string whyNoFile;
    // For File: the file itself, past any link.
    struct stat file = {};
};

Place inspect(const std::string &path)
{
    Place place;
    if (::lstat(path.c_str(), &place.file) != 0) {
        if (!missing(errno))
            place = {Place::Holds::SomethingElse, reason(errno)};
        return place;
    }
    if (S_ISREG(place.file.st_mode)) {
        place.holds = Place::Holds::File;
        return place;
    }
    if (!S_ISLNK(place.file.st_mode))
        return {Place::Holds::SomethingElse,
                "it is " + describeFileKind(place.file.st_mode) + ", not a file"};

    if (::stat(path.c_str(), &place.file) != 0) {
        if (missing(errno))
            return {Place::Holds::DanglingLink, {}};
        return {Place::Holds::SomethingElse, reason(errno)};
    }
    if (S_ISREG(place.file.st_mode)) {
        place.holds = Place::Holds::File;
        return place;
    }
    return {Place::Holds::SomethingElse,
            "it is a link to " + describeFileKind(place.file.st_mode) + ", not to a file"};
}

// Writes all of it, retrying a short write so that the next one says why, and waits until it
// is on the disk, since a failing flush would otherwise go unnoticed. Empty on success.
std::string writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return reason(written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(std::size_t(written));
    }
    return ::fsync(descriptor) == 0 ? std::string() : reason(errno);
}

// Where the folder takes no new file but the file takes writing, rewrites the file in place, as
// deleting and rewriting it would. Else the reason that no new file could be made.
std::string rewriteInPlace(const std::string &path, std::string_view bytes,
                           const std::string &whyNoNewFile)
{
    // Non-blocking, so that a pipe put there meanwhile cannot hold the dialog.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return whyNoNewFile;
    const std::string failure = writeAll(file.get(), bytes);
    const std::string closeFailure = file.close();
    return failure.empty() ? closeFailure : failure;
}

// The new file takes the old one's owner, where the system lets us, and its permission bits.
std::string keepOwnerAndMode(int descriptor, const struct stat &old)
{
    [[maybe_unused]] const bool ownerKept = ::fchown(descriptor, old.st_uid, old.st_gid) == 0
            || ::fchown(descriptor, uid_t(-1), old.st_gid) == 0;
    return ::fchmod(descriptor, old.st_mode & 07777) == 0 ? std::string() : reason(errno);
}

// Writes a new file beside the one at path and renames it over it, so that the file on disk is
// always either the whole old one or the whole new one. old is the file there, if any.
std::string writeBesideAndRename(const std::string &path, const struct stat *old,
                                 std::string_view bytes)
{
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < TemporaryNameAttempts && descriptor < 0; ++attempt) {
        temporary = path + ".saving-" + std::to_string(::getpid()) + '-' + std::to_string(attempt);
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                            0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        const int error = errno;
        if (old && (error == EACCES || error == EPERM))
            return rewriteInPlace(path, bytes, reason(error));
        return reason(error);
    }

    Descriptor file(descriptor);
    std::string failure = old ? keepOwnerAndMode(file.get(), *old) : std::string();
    if (failure.empty())
        failure = writeAll(file.get(), bytes);
    if (const std::string closeFailure = file.close(); failure.empty())
        failure = closeFailure;
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = reason(errno);
    if (!failure.empty())
        ::unlink(temporary.c_str());
    return failure;
}

} // namespace

std::string PosixFiles::programDirectory()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return {};
        if (std::size_t(length) < path.size()) {
            path.resize(std::size_t(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.rfind(PathSeparator);
    if (separator == std::string::npos)
        return {};
    path.resize(separator == 0 ? 1 : separator);
    return path;
}

FileRead PosixFiles::read(const std::string &path,
                          const std::function<bool(std::string_view)> &take)
{
    if (inspect(path).holds != Place::Holds::File)
        return FileRead::NoFile;
    // Non-blocking, so that a pipe put there meanwhile cannot hold the start.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return FileRead::Failed;
    struct stat opened = {};
    if (::fstat(file.get(), &opened) != 0)
        return FileRead::Failed;
    if (!S_ISREG(opened.st_mode))
        return FileRead::NoFile;
    std::string piece(ReadPieceSize, '\0');
    for (;;) {
        const ssize_t got = ::read(file.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileRead::Failed;
        if (got == 0 || !take({piece.data(), std::size_t(got)}))
            return FileRead::Read;
    }
}

std::string PosixFiles::replace(const std::string &path, std::string_view bytes)
{
    const Place place = inspect(path);
    switch (place.holds) {
    case Place::Holds::SomethingElse:
        return place.whyNoFile;
    case Place::Holds::DanglingLink:
        // Else the new file would go wherever the link points.
        if (::unlink(path.c_str()) != 0)
            return reason(errno);
        [[fallthrough]];
    case Place::Holds::Nothing:
        return writeBesideAndRename(path, nullptr, bytes);
    case Place::Holds::File:
        break;
    }

    // A link stays, and the save goes into the file it leads to.
    char *const resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return reason(errno);
    const std::string target(resolved);
    std::free(resolved);
    // A file closed to writing stays as it is, even where the folder would let it be replaced.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return reason(errno);
    return writeBesideAndRename(target, &place.file, bytes);
}
