// A go-between for the tests: a Wayland socket of its own that passes everything between its
// clients and the compositor of WAYLAND_DISPLAY, except that the globals named on the command
// line are never announced. So a test shows what a client does on a compositor that lacks them.
//
//     velmora_hiding_proxy SOCKET_PATH INTERFACE...
//
// Says "ready" on standard output once SOCKET_PATH takes connections, then runs until killed.
// It also tells what reaches the compositor of a client's hold on the pointer: "lock" for each
// zwp_pointer_constraints_v1.lock_pointer, "unlock" for each destroy of what that made, and
// "subsurface" for each wl_subcompositor.get_subsurface.
//
//     velmora_hiding_proxy --late-outputs=MILLISECONDS SOCKET_PATH INTERFACE...
//
// also holds back the description of every output a client binds after its first (wl_output's
// events and xdg-output's) for that long after it comes, as a compositor slow to describe an
// output does, while all else passes.
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t DisplayObject = 1;
constexpr std::uint32_t GetRegistryOpcode = 1;
constexpr std::uint32_t GlobalOpcode = 0;
constexpr std::uint32_t BindOpcode = 0;
constexpr std::uint32_t LockPointerOpcode = 1;
constexpr std::uint32_t DestroyOpcode = 0;
constexpr std::uint32_t GetXdgOutputOpcode = 1;
constexpr std::uint32_t GetSubsurfaceOpcode = 1;
constexpr std::size_t HeaderBytes = 8;
constexpr std::size_t MaxDescriptors = 28;

std::vector<std::string> hidden;
std::chrono::milliseconds lateness {0};
using Clock = std::chrono::steady_clock;

std::uint32_t word(const std::vector<char> &bytes, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// One direction of one client's connection: what has come and not yet gone, whole messages only.
struct Stream
{
    int from;
    int to;
    std::vector<char> pending;
    std::vector<int> descriptors;
};

struct Client
{
    Stream up;   // client to compositor
    Stream down; // compositor to client
    std::set<std::uint32_t> registries;
    std::set<std::uint32_t> pointerConstraints;
    std::set<std::uint32_t> locks;
    std::set<std::uint32_t> subcompositors;
    int outputsBound = 0;
    std::set<std::uint32_t> xdgOutputManagers;
    // The outputs described late, and their xdg-outputs.
    std::set<std::uint32_t> lateObjects;
    // Their events so far, until the time comes; once sent, the rest pass.
    std::vector<char> held;
    Clock::time_point releaseAt;
    bool released = false;
};

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A string argument at `at`: its length with the NUL, then its bytes, padded to whole words.
std::string stringAt(const std::vector<char> &bytes, std::size_t at, std::size_t end,
                     std::size_t *after)
{
    if (at + 4 > end)
        return {};
    const std::uint32_t length = word(bytes, at);
    if (length == 0 || at + 4 + length > end)
        return {};
    *after = at + 4 + ((length + 3) & ~3u);
    return std::string(bytes.data() + at + 4, length - 1);
}

// What the client asks that the tests want to hear of.
void watchRequest(Client &client, const std::vector<char> &bytes, std::size_t at, std::size_t size,
                  std::uint32_t object, std::uint32_t opcode)
{
    const std::size_t end = at + size;
    if (object == DisplayObject && opcode == GetRegistryOpcode && size >= HeaderBytes + 4) {
        client.registries.insert(word(bytes, at + HeaderBytes));
    } else if (client.registries.count(object) && opcode == BindOpcode) {
        // name, interface, version, new id
        std::size_t after = 0;
        const std::string interface = stringAt(bytes, at + HeaderBytes + 4, end, &after);
        if (after + 8 > end)
            return;
        const std::uint32_t id = word(bytes, after + 4);
        if (interface == "zwp_pointer_constraints_v1")
            client.pointerConstraints.insert(id);
        else if (interface == "zxdg_output_manager_v1")
            client.xdgOutputManagers.insert(id);
        else if (interface == "wl_subcompositor")
            client.subcompositors.insert(id);
        else if (interface == "wl_output" && client.outputsBound++ > 0)
            client.lateObjects.insert(id);
    } else if (client.xdgOutputManagers.count(object) && opcode == GetXdgOutputOpcode
               && size >= HeaderBytes + 8) {
        // new id, output
        if (client.lateObjects.count(word(bytes, at + HeaderBytes + 4)))
            client.lateObjects.insert(word(bytes, at + HeaderBytes));
    } else if (client.pointerConstraints.count(object) && opcode == LockPointerOpcode
               && size >= HeaderBytes + 4) {
        client.locks.insert(word(bytes, at + HeaderBytes));
        say("lock");
    } else if (client.locks.count(object) && opcode == DestroyOpcode) {
        client.locks.erase(object);
        say("unlock");
    } else if (client.subcompositors.count(object) && opcode == GetSubsurfaceOpcode) {
        say("subsurface");
    }
}

bool receive(Stream &stream)
{
    char bytes[4096];
    char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)];
    iovec io {bytes, sizeof bytes};
    msghdr message {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(stream.from, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return false;
    stream.pending.insert(stream.pending.end(), bytes, bytes + got);
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int *passed = reinterpret_cast<const int *>(CMSG_DATA(c));
        stream.descriptors.insert(stream.descriptors.end(), passed, passed + count);
    }
    return true;
}

// The bytes, with every descriptor that came along; the socket blocks until all has gone.
bool send(Stream &stream, const std::vector<char> &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size() || !stream.descriptors.empty()) {
        char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)] {};
        iovec io {const_cast<char *>(bytes.data()) + sent, bytes.size() - sent};
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const std::size_t count = std::min(stream.descriptors.size(), MaxDescriptors);
        if (count > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            cmsghdr *c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * count);
            std::memcpy(CMSG_DATA(c), stream.descriptors.data(), sizeof(int) * count);
        }
        // Descriptors need a byte to travel with.
        if (io.iov_len == 0)
            return true;
        const ssize_t done = sendmsg(stream.to, &message, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            close(stream.descriptors[i]);
        stream.descriptors.erase(stream.descriptors.begin(),
                                 stream.descriptors.begin() + static_cast<long>(count));
        sent += static_cast<std::size_t>(done);
    }
    return true;
}

bool isHiddenGlobal(const std::vector<char> &bytes, std::size_t at, std::size_t size)
{
    // name, then the interface as a string: its length with the NUL, and its bytes.
    if (size < HeaderBytes + 8)
        return false;
    const std::uint32_t length = word(bytes, at + HeaderBytes + 4);
    if (length == 0 || HeaderBytes + 8 + length > size)
        return false;
    const std::string interface(bytes.data() + at + HeaderBytes + 8, length - 1);
    return std::find(hidden.begin(), hidden.end(), interface) != hidden.end();
}

// Passes on the whole messages that have come; false once either side has gone.
bool pass(Client &client, Stream &stream, bool down)
{
    if (!receive(stream))
        return false;
    std::vector<char> out;
    std::size_t at = 0;
    while (stream.pending.size() - at >= HeaderBytes) {
        const std::uint32_t object = word(stream.pending, at);
        const std::uint32_t sizeAndOpcode = word(stream.pending, at + 4);
        const std::size_t size = sizeAndOpcode >> 16;
        const std::uint32_t opcode = sizeAndOpcode & 0xffff;
        if (size < HeaderBytes || stream.pending.size() - at < size)
            break;
        bool keep = true;
        const auto message = stream.pending.begin() + static_cast<long>(at);
        if (!down) {
            watchRequest(client, stream.pending, at, size, object, opcode);
        } else if (opcode == GlobalOpcode && client.registries.count(object)) {
            keep = !isHiddenGlobal(stream.pending, at, size);
        } else if (lateness.count() > 0 && !client.released && client.lateObjects.count(object)) {
            if (client.held.empty())
                client.releaseAt = Clock::now() + lateness;
            client.held.insert(client.held.end(), message, message + static_cast<long>(size));
            keep = false;
        }
        if (keep)
            out.insert(out.end(), message, message + static_cast<long>(size));
        at += size;
    }
    stream.pending.erase(stream.pending.begin(), stream.pending.begin() + static_cast<long>(at));
    return send(stream, out);
}

int connectToCompositor()
{
    // libwayland finds the socket as any client would, and hands over its descriptor.
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return -1;
    const int descriptor = dup(wl_display_get_fd(display));
    wl_display_disconnect(display);
    return descriptor;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string lateOption = "--late-outputs=";
    if (argc >= 2 && std::string_view(argv[1]).starts_with(lateOption)) {
        lateness = std::chrono::milliseconds(std::atoi(argv[1] + lateOption.size()));
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: velmora_hiding_proxy [--late-outputs=MILLISECONDS] "
                     "SOCKET_PATH INTERFACE...\n");
        return 2;
    }
    hidden.assign(argv + 2, argv + argc);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(argv[1]);
    if (listening < 0
        || bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listening, 16) != 0) {
        std::perror("velmora_hiding_proxy");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<std::unique_ptr<Client>> clients;
    while (true) {
        std::vector<pollfd> waits {{listening, POLLIN, 0}};
        for (const auto &client : clients) {
            waits.push_back({client->up.from, POLLIN, 0});
            waits.push_back({client->down.from, POLLIN, 0});
        }
        int timeout = -1;
        for (const auto &client : clients) {
            if (client->held.empty())
                continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(client->releaseAt
                                                                           - Clock::now());
            timeout = std::max(
                    0, timeout < 0 ? int(left.count()) : std::min(timeout, int(left.count())));
        }
        if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR)
            return 1;
        std::vector<Client *> gone;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client &client = *clients[i];
            if (!client.held.empty() && Clock::now() >= client.releaseAt) {
                client.released = true;
                if (!send(client.down, std::exchange(client.held, {}))) {
                    gone.push_back(&client);
                    continue;
                }
            }
            if ((waits[1 + 2 * i].revents && !pass(client, client.up, false))
                || (waits[2 + 2 * i].revents && !pass(client, client.down, true)))
                gone.push_back(&client);
        }
        for (Client *client : gone) {
            close(client->up.from);
            close(client->down.from);
            for (int descriptor : client->up.descriptors)
                close(descriptor);
            for (int descriptor : client->down.descriptors)
                close(descriptor);
            std::erase_if(clients, [client](const auto &c) { return c.get() == client; });
        }
        if (waits[0].revents) {
            const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            const int compositor = accepted >= 0 ? connectToCompositor() : -1;
            if (compositor < 0) {
                if (accepted >= 0)
                    close(accepted);
                continue;
            }
            auto client = std::make_unique<Client>();
            client->up = {accepted, compositor, {}, {}};
            client->down = {compositor, accepted, {}, {}};
            clients.push_back(std::move(client));
        }
    }
}
