#include "wayland_platform.h"

#include "drop_field.h"
#include "exit_status.h"
#include "host_window.h"
#include "wayland_saver_view.h"

#include <wayland-client.h>

#include <cstring>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *LostMessage = "the Wayland compositor has gone away";

// What the saver holds open for a moment as it runs, beyond what it keeps: a buffer's memory, and
// libwayland's copy of it until it has gone out, for each of the drops' pictures and the black
// at once should the compositor be slow to read, and a keymap on its way in. Without them
// libwayland fails halfway, and the failure looks like the compositor's.
constexpr int PassingDescriptors = DropField::DropTotal + 3;

// Whether the process may open that many more.
bool descriptorsToSpare(int descriptor)
{
    int spare[PassingDescriptors];
    int taken = 0;
    while (taken < PassingDescriptors
           && (spare[taken] = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)) >= 0)
        ++taken;
    for (int i = 0; i < taken; ++i)
        ::close(spare[i]);
    return taken == PassingDescriptors;
}

// The compositor's socket as the file system knows it. WAYLAND_DISPLAY may name one socket in
// several ways (a name in the runtime folder, a full path, a link), so the text cannot tell two
// displays apart; the socket's address, which the compositor bound, leads to the one file.
// Nothing when the connection came without one (WAYLAND_SOCKET).
struct CompositorSocket
{
    // Its device and inode.
    std::string identity;
    std::string folder;
    // The compositor's user, whose lock alone counts.
    uid_t owner;
};

std::optional<CompositorSocket> compositorSocket(int descriptor)
{
    sockaddr_un address {};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || address.sun_family != AF_UNIX || address.sun_path[0] == '\0')
        return std::nullopt;
    const std::string path(address.sun_path, ::strnlen(address.sun_path, sizeof address.sun_path));
    struct stat socket;
    if (::stat(path.c_str(), &socket) != 0)
        return std::nullopt;
    return CompositorSocket {std::to_string(socket.st_dev) + '-' + std::to_string(socket.st_ino),
                             path.substr(0, path.rfind('/')), socket.st_uid};
}

} // namespace

WaylandPlatform::WaylandPlatform(wl_display *display)
    : m_display(display)
    , m_globals(display)
    , m_connection(
              display,
              [this] {
                  if (m_view)
                      m_view->update();
              },
              [this] { compositorLost(); })
{
    m_loop.add(m_connection);
}

WaylandPlatform::~WaylandPlatform()
{
    m_loop.remove(m_connection);
}

std::optional<std::string> WaylandPlatform::unsupported() const
{
    if (wl_display_get_error(m_display) != 0)
        return LostMessage;
    if (!descriptorsToSpare(wl_display_get_fd(m_display))) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return "too few file descriptors: the limit of open files ("
                + std::to_string(limit.rlim_cur) + ") leaves the Wayland saver fewer than the "
                + std::to_string(PassingDescriptors) + " it opens for a moment as it runs";
    }
    if (!m_globals.compositor || !m_globals.shm)
        return "the Wayland compositor offers no surfaces in shared memory";
    if (!m_globals.layerShell && !m_globals.wmBase)
        return "the Wayland compositor offers neither a layer shell nor windows";
    return std::nullopt;
}

bool WaylandPlatform::earlierInstanceRunning(const std::string &scope)
{
    std::optional<CompositorSocket> socket = compositorSocket(wl_display_get_fd(m_display));
    if (!socket) {
        // Then the compositor started us, as our own user, and the runtime folder is ours.
        const char *name = std::getenv("WAYLAND_DISPLAY");
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return false;
        socket = CompositorSocket {name ? name : "wayland-0", runtime, ::geteuid()};
        for (char &c : socket->identity) {
            if (c == '/')
                c = '_';
        }
    }
    // Beside the socket, whatever runtime folder this process was given: two starts with
    // different ones still meet there.
    std::string name = "velmora-wayland-" + socket->identity;
    if (!scope.empty())
        name += '-' + scope;
    const std::string path = socket->folder + '/' + name + ".lock";
    m_instanceLock = std::make_unique<InstanceLock>(path, socket->owner);
    // Neither a lock that cannot be taken nor anything planted in its place may keep the screen
    // from blanking.
    if (!m_instanceLock->refusal().empty())
        printError(path + ' ' + m_instanceLock->refusal()
                   + ": the saver shows without looking for an earlier one");
    return m_instanceLock->heldElsewhere();
}

void WaylandPlatform::endProcess(int status)
{
    if (m_view) {
        m_view->releasePointer();
        wl_display_flush(m_display);
    }
    // Nothing else is torn down, but the lock file goes with the claim.
    m_instanceLock.reset();
    std::_Exit(endingStatus(status));
}

TwipsPerPixel WaylandPlatform::twipsPerPixel() const
{
    if (m_view)
        return m_view->layout().twipsPerPixel();
    std::vector<OutputPlace> places;
    for (const WaylandOutput *output : m_globals.readyOutputs())
        places.push_back(output->place());
    return FieldLayout(std::move(places)).twipsPerPixel();
}

std::unique_ptr<HostWindow> WaylandPlatform::openHostWindow(std::uintptr_t)
{
    return nullptr;
}

std::unique_ptr<SaverView> WaylandPlatform::createSaverView(Form1 &form1)
{
    auto view = std::make_unique<WaylandSaverView>(form1, m_globals, m_connection, m_loop);
    m_view = view.get();
    return view;
}

void WaylandPlatform::compositorLost()
{
    printError(LostMessage);
    endProcess(ExitNoDisplay);
}
