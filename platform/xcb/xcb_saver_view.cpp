#include "xcb_saver_view.h"

#include "event_loop.h"
#include "exit_status.h"
#include "host_window.h"
#include "platform.h"
#include "saver_window.h"
#include "xft_dpi.h"

#include <xcb/xcbext.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Asked in one go, so that they cost one round trip together.
template<std::size_t Count>
std::array<xcb_atom_t, Count> internAtoms(xcb_connection_t *connection,
                                          const std::array<std::string_view, Count> &names)
{
    std::array<xcb_intern_atom_cookie_t, Count> cookies;
    for (std::size_t i = 0; i < Count; ++i)
        cookies[i] = xcb_intern_atom(connection, false, std::uint16_t(names[i].size()),
                                     names[i].data());
    std::array<xcb_atom_t, Count> atoms;
    for (std::size_t i = 0; i < Count; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    return atoms;
}

} // namespace

XcbSaverView::XcbSaverView(Form1 &form1, XcbConnection &connection, EventLoop &loop,
                           Platform &platform, std::unique_ptr<MonitorPowerQuery> monitorPower,
                           Heard heard)
    : m_form1(form1)
    , m_platform(platform)
    , m_connection(connection)
    , m_loop(loop)
    , m_monitorPower(std::move(monitorPower))
    , m_heard(std::move(heard))
    , m_root(connection)
    , m_size(m_root.size())
{
    if (!m_tickLog.problem().empty())
        platform.printError(m_tickLog.problem());
    // The scale may have changed with the screen: Form1 is told once it is known.
    m_root.onResized([this] {
        if (m_xftDpiAsked)
            xcb_discard_reply(m_connection.get(), *m_xftDpiAsked);
        m_xftDpiAsked = askXftDpi(m_connection.get());
    });
    connection.addHandler(*this);
}

XcbSaverView::~XcbSaverView()
{
    if (m_powerWatch)
        m_loop.remove(*m_powerWatch);
    m_connection.removeHandler(*this);
}

void XcbSaverView::watchMonitorPower()
{
    // X tells no one when the monitor powers down: asked once a second, which the ticks resume
    // within once it is on again.
    constexpr std::chrono::seconds Interval(1);
    if (m_powerWatch || !m_monitorPower)
        return;
    m_powerWatch = std::make_unique<PowerWatch>(
            Interval,
            [this] { m_monitorPower->ask([this](bool on) { m_powerWatch->answer(on); }); },
            [this](bool on) { m_form1.setUnseen(Form1::Unseen::MonitorOff, !on); });
    m_loop.add(*m_powerWatch);
}

void XcbSaverView::createWindow()
{
    xcb_connection_t *c = m_connection.get();
    const auto [pid, protocols, deleteWindow]
            = internAtoms<3>(c, {"_NET_WM_PID", "WM_PROTOCOLS", "WM_DELETE_WINDOW"});
    m_protocols = protocols;
    m_deleteWindow = deleteWindow;
    m_window = xcb_generate_id(c);
    // Override-redirect: no window manager frames, moves or stacks it; it covers everything.
    const std::uint32_t values[] = {m_connection.screen().black_pixel, 1,
                                    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION
                                            | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), 0, 0,
                      std::uint16_t(m_size.width), std::uint16_t(m_size.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_connection.screen().root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t processId = std::uint32_t(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, pid, XCB_ATOM_CARDINAL, 32, 1,
                        &processId);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    static constexpr char className[] = "velmora\0Velmora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof className, className);
    m_sprites = XcbSpriteLayer::create(c, m_connection.screen(), m_window, m_size);
}

void XcbSaverView::show()
{
    if (m_window == XCB_NONE)
        createWindow();
    m_shown = true;
    xcb_map_window(m_connection.get(), m_window);
    xcb_flush(m_connection.get());
    watchMonitorPower();
}

void XcbSaverView::hide()
{
    if (m_window == XCB_NONE)
        return;
    m_shown = false;
    xcb_unmap_window(m_connection.get(), m_window);
    xcb_flush(m_connection.get());
}

bool XcbSaverView::embedInto(HostWindow &host)
{
    m_hosted = true;
    m_size = host.size();
    m_sprites = XcbSpriteLayer::create(m_connection.get(), m_connection.screen(),
                                       static_cast<xcb_window_t>(host.id()), m_size);
    if (!m_sprites)
        return false;
    host.onResized([this](Size size) {
        m_size = size;
        m_sprites->resize(size);
    });
    watchMonitorPower();
    return true;
}

void XcbSaverView::settle()
{
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!m_xftDpiAsked || !xcb_poll_for_reply(m_connection.get(), *m_xftDpiAsked, &answer, &error))
        return;
    m_xftDpiAsked.reset();
    std::free(error);
    const std::optional<double> dpi = xftDpiInAnswer(answer);
    if (m_heard.xftDpi)
        m_heard.xftDpi(dpi);
    coverScreen();
}

void XcbSaverView::coverScreen()
{
    m_form1.displayChanged();
    if (m_hosted)
        return;
    m_size = m_root.size();
    if (m_window == XCB_NONE)
        return;
    const std::uint32_t values[] = {std::uint32_t(m_size.width), std::uint32_t(m_size.height)};
    xcb_configure_window(m_connection.get(), m_window,
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    if (m_sprites)
        m_sprites->resize(m_size);
}

void XcbSaverView::grabKeyboard()
{
    // Taken with the pointer before Form1 was activated: see takeInputAndActivate().
}

void XcbSaverView::takeInputAndActivate()
{
    m_inputGrab = std::make_unique<XcbInputGrab>(
            m_connection, m_loop, m_window,
            [this](InputGrab grab, const auto &pointer) { inputGrabbed(grab, pointer); });
}

void XcbSaverView::inputGrabbed(InputGrab grab, const std::optional<XcbPointer::Place> &pointer)
{
    if (grab == InputGrab::Taken) {
        if (pointer && m_heard.pointer)
            m_heard.pointer(*pointer);
        // Only now: over a locker or a saver that holds the grabs, it must not fight for the top
        // while it waits to end.
        m_stayAbove = std::make_unique<XcbStayAbove>(m_connection, m_root, m_window);
        return m_form1.activate();
    }
    // A saver that keys would pass through, or that no click could end, is worse than none. The
    // pointer has not been moved yet.
    m_platform.printError(std::string("cannot show the saver: another X client holds the ")
                          + (grab == InputGrab::KeyboardHeldElsewhere ? "keyboard" : "pointer"));
    m_platform.endProcess(ExitNoDisplay);
}

void XcbSaverView::takenAway(xcb_window_t window)
{
    // X lets any client unmap or destroy it. The grabs go with it, so a saver that went on unseen
    // would let keys through to whatever shows, no move or click could end it, and it would keep
    // the next saver away: it ends as a click would.
    if (window == m_window && m_shown && m_activated)
        m_form1.unload();
}

void XcbSaverView::startTimer(int milliseconds)
{
    m_loop.startTicks(std::chrono::milliseconds(milliseconds), [this] { tick(); });
    m_timerActive = true;
}

void XcbSaverView::stopTimer()
{
    m_loop.stopTicks();
    m_timerActive = false;
}

void XcbSaverView::processPendingEvents()
{
    // The tick's "lets pending events run": a click handled here ends the process at once, and
    // Form1 touches nothing after it.
    m_connection.processPendingEvents();
}

void XcbSaverView::tick()
{
    m_tickLog.record();
    // Nothing after this: the tick may end the program.
    m_form1.timerTick();
}

void XcbSaverView::handle(const xcb_generic_event_t &event)
{
    switch (event.response_type & ~0x80) {
    case XCB_MAP_NOTIFY: {
        // Nothing of ours can be active before; the first mapping is the activation.
        const auto &map = reinterpret_cast<const xcb_map_notify_event_t &>(event);
        if (map.window == m_window && !m_activated) {
            m_activated = true;
            takeInputAndActivate();
        }
        return;
    }
    case XCB_UNMAP_NOTIFY:
        return takenAway(reinterpret_cast<const xcb_unmap_notify_event_t &>(event).window);
    case XCB_DESTROY_NOTIFY:
        return takenAway(reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window);
    case XCB_BUTTON_PRESS: {
        const auto &press = reinterpret_cast<const xcb_button_press_event_t &>(event);
        // Any button, the wheel's too (X numbers its steps as buttons 4 to 7): a step of the
        // wheel is how many users wake a screen.
        if (press.event == m_window)
            m_form1.mouseDown({press.event_x, press.event_y});
        return;
    }
    case XCB_MOTION_NOTIFY: {
        const auto &motion = reinterpret_cast<const xcb_motion_notify_event_t &>(event);
        if (motion.event == m_window)
            m_form1.mouseMove({motion.event_x, motion.event_y});
        return;
    }
    case XCB_VISIBILITY_NOTIFY: {
        // Servers without a compositing manager tell: while another window hides the saver
        // whole, nobody sees the drops fall.
        const auto &visibility = reinterpret_cast<const xcb_visibility_notify_event_t &>(event);
        if (m_sprites && visibility.window == m_sprites->canvas())
            m_form1.setUnseen(Form1::Unseen::Covered,
                              visibility.state == XCB_VISIBILITY_FULLY_OBSCURED);
        return;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto &message = reinterpret_cast<const xcb_client_message_event_t &>(event);
        if (message.window == m_window && message.type == m_protocols
            && message.data.data32[0] == m_deleteWindow)
            m_form1.unload();
        return;
    }
    default:
        return;
    }
}
