#include "xcb_platform.h"

#include "host_window.h"
#include "saver_view.h"
#include "xcb_connection.h"
#include "xcb_dpms.h"
#include "xcb_host_window.h"
#include "xcb_instance_claim.h"
#include "xcb_pointer.h"
#include "xcb_saver_view.h"
#include "xft_dpi.h"

#include <chrono>
#include <cstdlib>

XcbPlatform::XcbPlatform(XcbConnection &connection, EventLoop &loop, WidgetServices &widgets)
    : m_connection(connection)
    , m_loop(loop)
    , m_widgets(widgets)
{ }

XcbPlatform::~XcbPlatform() = default;

bool XcbPlatform::earlierInstanceRunning(const std::string &scope)
{
    // Claimed on the display itself: one saver per display, or per daemon's window there.
    m_instanceClaim = std::make_unique<XcbInstanceClaim>(m_connection, scope);
    return m_instanceClaim->heldElsewhere();
}

void XcbPlatform::endProcess(int status)
{
    // A move the server has not applied yet is lost with the connection. The wait is bounded,
    // so that a server that answers nothing, as one stopped, cannot keep the process from
    // ending as it was asked to; then the pointer stays in the corner, and the log says why.
    constexpr std::chrono::seconds MoveBound(1);
    if (m_pointerMoved && !XcbPointer::awaitApplied(m_connection.get(), MoveBound))
        printError("the X display \"" + m_connection.name()
                   + "\" did not answer within a second: the pointer could not be put back");
    // Nothing is torn down: the server drops the instance claim with the connection.
    std::_Exit(endingStatus(status));
}

Point XcbPlatform::pointerPosition() const
{
    // Read with the grabs, which come before anyone asks.
    return m_pointerRead ? m_pointerRead->position : Point {};
}

void XcbPlatform::setPointerPosition(Point position)
{
    // Where the pointer was read, on whichever screen that was, it is put back there; any other
    // place is on the screen that DISPLAY names.
    const bool back = m_pointerRead && m_pointerRead->position == position;
    XcbPointer::moveTo(m_connection.get(), back ? m_pointerRead->root : m_connection.root(),
                       position);
    m_pointerMoved = true;
}

TwipsPerPixel XcbPlatform::twipsPerPixel() const
{
    // Read once before the loop runs; the saver's view reads it anew without waiting.
    if (!m_xftDpi)
        m_xftDpi = xftDpi(m_connection.get());
    const std::optional<double> dpi = *m_xftDpi;
    // Without it, or when it is no screen's, the standard scale.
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
    return std::make_unique<XcbSaverView>(
            form1, m_connection, m_loop, *this, dpmsMonitorQuery(m_connection),
            XcbSaverView::Heard {[this](const XcbPointer::Place &place) { m_pointerRead = place; },
                                 [this](std::optional<double> dpi) { m_xftDpi = dpi; }});
}
