#pragma once

#include "drop_field.h"
#include "qt_sprite_layer.h"

#include <xcb/xcb.h>

#include <array>
#include <memory>

class QWindow;

// Sprites as small server-side windows with their picture as background, over a black child
// window that covers the saver: the X server draws and moves everything, so a tick costs a
// few requests and the program keeps no full-screen buffer.
class XcbSpriteLayer : public QtSpriteLayer
{
public:
    // In parent, which is the window's own native window or one it stands for and has its size.
    // Null when parent does not live on an X server whose pixel format we can fill.
    static std::unique_ptr<XcbSpriteLayer> create(QWindow &window, xcb_window_t parent);
    ~XcbSpriteLayer() override;

    void place(int index, const Rect &rect, bool visible) override;
    void resize(QSize size) override;
    void expose(const QRegion &) override { }
    void commit() override;

protected:
    void setImage(int index, const QImage &picture) override;

private:
    struct Sprite
    {
        xcb_window_t window = XCB_NONE;
        xcb_pixmap_t pixmap = XCB_NONE;
        bool mapped = false;
    };

    XcbSpriteLayer(QWindow &window, xcb_window_t parent, xcb_connection_t *connection,
                   std::uint8_t depth);
    std::uint32_t toNative(int logical) const;

    xcb_connection_t *m_connection;
    std::uint8_t m_depth;
    xcb_window_t m_canvas;
    xcb_gcontext_t m_gc;
    qreal m_ratio;
    std::array<Sprite, DropField::DropTotal> m_sprites;
};
