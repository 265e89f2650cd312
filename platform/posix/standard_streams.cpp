/*
 * Makes the three standard descriptors usable at start-up, and later writes lines to standard
 * error piece by piece, dropping what is left of a line once the stream shows no room.
 */
#include "standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string>
#include <unistd.h>

void guardStandardStreams()
{
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number, which is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        // The numbers differ only when a lower one is still free, as after an earlier open that
        // failed.
        if (opened >= 0 && opened != stream) {
            ::dup2(opened, stream);
            ::close(opened);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

void writeErrorLine(std::string_view line)
{
    std::string text(line);
    text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        // A pipe that shows room takes PIPE_BUF bytes at once without waiting.
        pollfd stream = {STDERR_FILENO, POLLOUT, 0};
        // A timeout of 0 returns at once. Asked again before each piece, since the last one may
        // have filled the pipe.
        if (::poll(&stream, 1, 0) != 1 || !(stream.revents & POLLOUT))
            return;
        const ssize_t written
                = ::write(STDERR_FILENO, rest.data(), std::min<std::size_t>(rest.size(), PIPE_BUF));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // With a PIPE_BUF of 4096, a text of 10,000 bytes takes at least three rounds.
        rest.remove_prefix(std::size_t(written));
    }
}
