#include "qt_sprite_layer.h"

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

std::unique_ptr<QtSpriteLayer> createQtSpriteLayer(QWindow &window)
{
#ifdef VELMORA_HAVE_XCB
    if (auto layer = XcbSpriteLayer::create(window))
        return layer;
#endif
    return std::make_unique<PaintedSpriteLayer>(window);
}
