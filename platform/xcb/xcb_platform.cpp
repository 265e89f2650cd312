#include "xcb_platform.h"

#include "event_loop.h"
#include "host_window.h"
#include "posix_files.h"
#include "saver_view.h"
#include "setup_view.h"
#include "standard_streams.h"
#include "widget_services.h"
#include "xcb_connection.h"
#include "xcb_host_window.h"
#include "xcb_pointer.h"
#include "xcb_saver_view.h"
#include "xft_dpi.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

// Where the instance locks go: the user's runtime folder, else the shared temporary folder with
// the user's id in the name.
std::string lockFolderAndPrefix()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/velmora";
    return "/tmp/velmora-" + std::to_string(::getuid());
}

} // namespace

XcbPlatform::XcbPlatform(XcbConnection &connection, EventLoop &loop, WidgetServices &widgets)
    : m_connection(connection)
    , m_loop(loop)
    , m_widgets(widgets)
{ }

XcbPlatform::~XcbPlatform() = default;

bool XcbPlatform::earlierInstanceRunning(const std::string &scope)
{
    // One saver per X display: window ids, and the screens themselves, repeat from one display
    // to the next.
    std::string display = m_connection.name();
    for (char &c : display) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || (c >= '0' && c <= '9') || c == '.';
        if (!plain)
            c = '_';
    }
    std::string path = lockFolderAndPrefix() + '-' + display;
    if (!scope.empty())
        path += '-' + scope;
    m_instanceLock = std::make_unique<InstanceLock>(path + ".lock");
    // A lock that cannot be taken at all must not keep the screen from blanking.
    return m_instanceLock->heldElsewhere();
}

std::string XcbPlatform::programDirectory() const
{
    return PosixFiles::programDirectory();
}

char XcbPlatform::pathSeparator() const
{
    return PosixFiles::PathSeparator;
}

FileRead XcbPlatform::readFile(const std::string &path,
                               const std::function<bool(std::string_view)> &take) const
{
    return PosixFiles::read(path, take);
}

std::string XcbPlatform::replaceFile(const std::string &path, std::string_view bytes)
{
    return PosixFiles::replace(path, bytes);
}

void XcbPlatform::showMessage(const std::string &title, const std::string &text, MessageIcon icon)
{
    m_widgets.showMessage(title, text, icon);
}

void XcbPlatform::printError(const std::string &text)
{
    printErrorLine(text);
}

void XcbPlatform::printForTerminal(const std::string &line)
{
    printForTerminalLine(line);
}

void XcbPlatform::endProcess(int status)
{
    // Nothing else is torn down, but the lock file goes with the claim.
    m_instanceLock.reset();
    std::_Exit(status);
}

void XcbPlatform::onTerminationRequest(std::function<void()> handler)
{
    m_widgets.onTerminationRequest(std::move(handler));
}

Point XcbPlatform::pointerPosition() const
{
    return XcbPointer::position(m_connection.get(), m_connection.root()).value_or(Point {});
}

void XcbPlatform::setPointerPosition(Point position)
{
    XcbPointer::moveTo(m_connection.get(), m_connection.root(), position);
}

void XcbPlatform::setWaitPointer(bool waiting)
{
    m_widgets.setWaitPointer(waiting);
}

TwipsPerPixel XcbPlatform::twipsPerPixel() const
{
    const std::optional<double> dpi = xftDpi(m_connection.get());
    // Without it, the standard 96 dots per inch, as every X program takes it.
    if (!dpi || !isPlausibleDotsPerInch(*dpi))
        return {};
    return twipsPerPixelAt(*dpi, *dpi);
}

std::unique_ptr<HostWindow> XcbPlatform::openHostWindow(std::uintptr_t id)
{
    return XcbHostWindow::open(m_connection, id);
}

std::unique_ptr<SaverView> XcbPlatform::createSaverView(Form1 &form1)
{
    return std::make_unique<XcbSaverView>(form1, m_connection, m_loop, *this);
}

std::unique_ptr<SetupView> XcbPlatform::createSetupView(frmConfig &dialog)
{
    return m_widgets.createSetupView(dialog);
}
