#include "saver_window.h"

#include "desktop_area.h"
#include "host_window.h"
#include "platform.h"
#include "program_state.h"
#include "sprite_layer.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>

namespace {

constexpr std::int16_t MovesAbsorbed = 3;

int toPixels(std::int32_t twips, double twipsPerPixel)
{
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

} // namespace

SaverWindow::SaverWindow(ProgramState &state, Platform &platform, RandomSource *random)
    : m_state(state)
    , m_platform(platform)
    , m_field(state.DropCount, random ? *random : m_clockRandom)
    , m_imgall(QStringLiteral(":/assets/drop.xpm"))
    , m_twipsPerPixel(platform.twipsPerPixel())
    , m_desktop(platform.openDesktopArea())
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setIcon(QIcon(QStringLiteral(":/assets/saver_icon.xpm")));
    // Monitors plugged in, removed or resized while the saver runs.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        followScreen(screen);
        coverAllScreens();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SaverWindow::coverAllScreens);
    for (QScreen *screen : QGuiApplication::screens())
        followScreen(screen);
    if (m_desktop)
        m_desktop->onResized([this] { coverAllScreens(); });
    coverAllScreens();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(TickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &SaverWindow::tick);
}

SaverWindow::~SaverWindow() = default;

bool SaverWindow::embedInto(HostWindow &host)
{
    m_hosted = true;
    // The window itself is never created: Qt tells the window manager about every window it
    // creates, even one inside the daemon's, and the daemon hears that as meant for it.
    setGeometry(QRect(QPoint(0, 0), host.size()));
    m_sprites = m_platform.createSpriteLayer(*this, &host);
    if (!m_sprites)
        return false;
    // Uncreated, the window gets no resize events of its own.
    host.onResized([this](QSize size) {
        resize(size);
        m_sprites->resize(size);
    });
    m_activated = true;
    activate();
    return true;
}

void SaverWindow::coverAllScreens()
{
    // Asked once per change rather than twice per drop and tick: Qt works it out anew each time.
    m_twipsPerPixel = m_platform.twipsPerPixel();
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

void SaverWindow::followScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &SaverWindow::coverAllScreens);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &SaverWindow::coverAllScreens);
}

void SaverWindow::stopTimer()
{
    m_timer.stop();
}

void SaverWindow::unload()
{
    emit unloaded();
}

QSize SaverWindow::sizeInTwips() const
{
    const QSizeF scale = m_twipsPerPixel;
    return {static_cast<int>(std::lround(width() * scale.width())),
            static_cast<int>(std::lround(height() * scale.height()))};
}

QRect SaverWindow::spriteRect(const Drop &drop) const
{
    const QSizeF scale = m_twipsPerPixel;
    return {toPixels(drop.left, scale.width()), toPixels(drop.top, scale.height()),
            toPixels(drop.width, scale.width()), toPixels(drop.height, scale.height())};
}

bool SaverWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Close) {
        unload();
        return true;
    }
    return QWindow::event(event);
}

void SaverWindow::showEvent(QShowEvent *)
{
    // Before the window is mapped, so that it appears black at once.
    if (!m_sprites)
        m_sprites = m_platform.createSpriteLayer(*this, nullptr);
}

void SaverWindow::exposeEvent(QExposeEvent *)
{
    if (isExposed() && !m_activated) {
        m_activated = true;
        activate();
    }
}

void SaverWindow::paintEvent(QPaintEvent *event)
{
    if (m_sprites)
        m_sprites->expose(event->region());
}

void SaverWindow::resizeEvent(QResizeEvent *)
{
    if (m_sprites)
        m_sprites->resize(size());
}

void SaverWindow::activate()
{
    if (m_state.SetupMode) {
        hide();
        return;
    }
    const QSize twips = sizeInTwips();
    if (!m_hosted) {
        // Keys do nothing here, but they must not reach a program hidden beneath the saver
        // either. A grab leaves the focus alone, so it is back where it was when we end.
        setKeyboardGrabEnabled(true);
        m_savedPointer = m_platform.pointerPosition();
        // The height in twips is far below the screen; the window system clamps it into the
        // corner.
        m_platform.setPointerPosition(QPoint(0, twips.height()));
    }
    m_field.GivePicture();
    m_field.Scatter(twips.width(), twips.height());

    for (int number = 1; number <= DropField::DropTotal; ++number) {
        const Drop &drop = m_field.drop(number);
        if (drop.hasPicture)
            m_sprites->setPicture(number - 1, stretchedPicture(spriteRect(drop).size()));
    }
    m_timer.start();
}

QImage SaverWindow::stretchedPicture(QSize logicalSize) const
{
    // Scaled to device pixels, so that high-DPI screens get sharp sprites of the same size.
    const qreal ratio = devicePixelRatio();
    QImage picture = m_imgall.scaled((QSizeF(logicalSize) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    return picture;
}

void SaverWindow::tick()
{
    m_tickLog.record();
    const QSize twips = sizeInTwips();
    m_field.Tick(twips.width(), twips.height());
    showSprites();
    QCoreApplication::processEvents();
}

void SaverWindow::showSprites()
{
    for (int number = 1; number <= DropField::DropTotal; ++number) {
        const Drop &drop = m_field.drop(number);
        const QRect rect = spriteRect(drop);
        const bool visible = drop.visible && drop.hasPicture;
        const int i = number - 1;
        if (rect == m_shownRects[i] && visible == m_shownVisible[i])
            continue;
        m_shownRects[i] = rect;
        m_shownVisible[i] = visible;
        m_sprites->place(i, rect, visible);
    }
    m_sprites->commit();
}

bool SaverWindow::overVisibleSprite(QPointF position) const
{
    for (int i = 0; i < DropField::DropTotal; ++i) {
        if (m_shownVisible[i] && m_shownRects[i].contains(position.toPoint()))
            return true;
    }
    return false;
}

void SaverWindow::mousePressEvent(QMouseEvent *event)
{
    if (overVisibleSprite(event->position()))
        return;
    unload();
}

void SaverWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (overVisibleSprite(event->position()))
        return;
    if (m_moveCount == MovesAbsorbed)
        unload();
    else
        ++m_moveCount;
}
