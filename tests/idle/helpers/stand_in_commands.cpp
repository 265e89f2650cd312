/*
 * Runs text commands for a program that also serves a bus, on one thread: it empties the bus
 * queue, sleeps in poll until either side has something, and gathers input until a line is whole.
 */
#include "stand_in_commands.h"

#include <cstdio>
#include <poll.h>
#include <unistd.h>

int serveCommands(sd_bus *bus, const std::function<std::string(const std::string &line)> &run)
{
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) { }
        sd_bus_flush(bus);
        pollfd descriptors[] = {{STDIN_FILENO, POLLIN, 0}, {sd_bus_get_fd(bus), POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0)
            return 1;
        if (!descriptors[0].revents)
            continue;
        char byte;
        // Read past stdio, a byte at a time: a buffered reader could hold bytes that poll no
        // longer reports. End of input and a failed read both end with 0.
        if (read(STDIN_FILENO, &byte, 1) != 1)
            return 0;
        if (byte != '\n') {
            line += byte;
            continue;
        }
        const std::string answer = run(line);
        sd_bus_flush(bus);
        std::printf("%s\n", answer.empty() ? "error unknown-command" : answer.c_str());
        std::fflush(stdout);
        line.clear();
    }
}
