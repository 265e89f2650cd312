#include "qt_sprite_layer.h"

#include "host_window.h"
#include "painted_sprite_layer.h"
#ifdef VELMORA_HAVE_XCB
#include "xcb_sprite_layer.h"
#endif

#include <QWindow>

QtSpriteLayer::QtSpriteLayer(QWindow &window)
    : m_window(window)
    , m_imgall(QStringLiteral(":/assets/drop.xpm"))
{ }

void QtSpriteLayer::setPicture(int index, Size size)
{
    // Scaled to device pixels, so that high-DPI screens get sharp sprites of the same size.
    const qreal ratio = m_window.devicePixelRatio();
    QImage picture = m_imgall.scaled((QSizeF(size.width, size.height) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    setImage(index, picture);
}

std::unique_ptr<QtSpriteLayer> createQtSpriteLayer(QWindow &window, const HostWindow *host)
{
#ifdef VELMORA_HAVE_XCB
    const auto parent = static_cast<xcb_window_t>(host ? host->id() : window.winId());
    if (auto layer = XcbSpriteLayer::create(window, parent))
        return layer;
#endif
    // Painting needs a window of our own.
    if (host)
        return nullptr;
    return std::make_unique<PaintedSpriteLayer>(window);
}
