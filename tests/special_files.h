#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Makes at path a thing that is no regular file: a "directory", a "character device", a "pipe"
// or a "socket". False for any other kind, or when it could not be made.
inline bool makeSpecialFile(const QByteArray &path, const QString &kind)
{
    if (kind == u"directory")
        return mkdir(path.constData(), 0700) == 0;
    // The null device's numbers, so that even a write into the node would harm nothing.
    if (kind == u"character device")
        return mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (kind == u"pipe")
        return mkfifo(path.constData(), 0600) == 0;
    if (kind != u"socket")
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = socket >= 0
            && bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (socket >= 0)
        close(socket);
    return bound;
}
