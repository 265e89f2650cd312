#include "qt_saver_view.h"

#include "host_window.h"
#include "saver_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>

namespace {

Point toPoint(const QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    return {position.x(), position.y()};
}

} // namespace

QtSaverView::QtSaverView(Form1 &form1, SpriteLayerFactory makeSprites,
                         std::unique_ptr<DesktopArea> desktop)
    : m_form1(form1)
    , m_makeSprites(std::move(makeSprites))
    , m_desktop(std::move(desktop))
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setIcon(QIcon(QStringLiteral(":/assets/saver_icon.xpm")));
    // Monitors plugged in, removed or resized while the saver runs.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        followScreen(screen);
        coverAllScreens();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &QtSaverView::coverAllScreens);
    for (QScreen *screen : QGuiApplication::screens())
        followScreen(screen);
    if (m_desktop)
        m_desktop->onResized([this] { coverAllScreens(); });
    coverAllScreens();
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtSaverView::tick);
}

QtSaverView::~QtSaverView() = default;

bool QtSaverView::embedInto(HostWindow &host)
{
    m_hosted = true;
    // The window itself is never created: Qt tells the window manager about every window it
    // creates, even one inside the daemon's, and the daemon hears that as meant for it.
    setGeometry(QRect(0, 0, host.size().width, host.size().height));
    m_sprites = m_makeSprites(*this, &host);
    if (!m_sprites)
        return false;
    // Uncreated, the window gets no resize events of its own.
    host.onResized([this](Size size) {
        resize(size.width, size.height);
        m_sprites->resize(QSize(size.width, size.height));
    });
    m_activated = true;
    return true;
}

void QtSaverView::coverAllScreens()
{
    m_form1.displayChanged();
    if (m_hosted)
        return;
    // One window over the whole virtual desktop: blanking one monitor and not the others is no
    // screen saver. Where the window system knows the desktop beyond its monitors, that is what
    // counts: an X server may list no monitor, and Qt then has a screen of no size or a stale one.
    if (m_desktop)
        setGeometry(QRect(QPoint(0, 0), m_desktop->size()));
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->virtualGeometry());
}

void QtSaverView::followScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &QtSaverView::coverAllScreens);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &QtSaverView::coverAllScreens);
}

void QtSaverView::grabKeyboard()
{
    // A grab leaves the focus alone, so it is back where it was when we end.
    setKeyboardGrabEnabled(true);
}

void QtSaverView::startTimer(int milliseconds)
{
    m_timer.start(milliseconds);
}

void QtSaverView::stopTimer()
{
    m_timer.stop();
}

void QtSaverView::processPendingEvents()
{
    // The tick's "lets pending events run": a click handled here ends the process at once, and
    // Form1 touches nothing after it.
    QCoreApplication::processEvents();
}

void QtSaverView::tick()
{
    m_tickLog.record();
    // Nothing after this: the tick may end the program, or, in a test, leave this window behind.
    m_form1.timerTick();
}

bool QtSaverView::event(QEvent *event)
{
    if (event->type() == QEvent::Close) {
        m_form1.unload();
        return true;
    }
    return QWindow::event(event);
}

void QtSaverView::showEvent(QShowEvent *)
{
    // Before the window is mapped, so that it appears black at once.
    if (!m_sprites)
        m_sprites = m_makeSprites(*this, nullptr);
}

void QtSaverView::exposeEvent(QExposeEvent *)
{
    // Qt has no activation of a window among the program's own; the first exposure is the one.
    if (isExposed() && !m_activated) {
        m_activated = true;
        m_form1.activate();
    }
}

void QtSaverView::paintEvent(QPaintEvent *event)
{
    if (m_sprites)
        m_sprites->expose(event->region());
}

void QtSaverView::resizeEvent(QResizeEvent *)
{
    if (m_sprites)
        m_sprites->resize(size());
}

void QtSaverView::mousePressEvent(QMouseEvent *event)
{
    m_form1.mouseDown(toPoint(event));
}

void QtSaverView::mouseMoveEvent(QMouseEvent *event)
{
    m_form1.mouseMove(toPoint(event));
}
