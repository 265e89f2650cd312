#pragma once

#include "drop_field.h"
#include "drop_picture.h"
#include "sprite_layer.h"
#include "xcb_colours.h"

#include <xcb/xcb.h>

#include <array>
#include <memory>
#include <optional>

// Sprites as small server-side windows with their picture as background, over a black child
// window that covers the saver: the X server draws and moves everything, so a tick costs a
// few requests and the program keeps no full-screen buffer.
class XcbSpriteLayer : public SpriteLayer
{
public:
    // In parent, which has the saver's size. Null when parent is no window on this server, or
    // one that cannot show anything (InputOnly).
    static std::unique_ptr<XcbSpriteLayer> create(xcb_connection_t *connection,
                                                  const xcb_screen_t &screen, xcb_window_t parent,
                                                  Size size);
    ~XcbSpriteLayer() override;
    XcbSpriteLayer(const XcbSpriteLayer &) = delete;
    XcbSpriteLayer &operator=(const XcbSpriteLayer &) = delete;

    void setPicture(int index, Size size) override;
    void place(int index, const Rect &rect, bool visible) override;
    void commit() override;
    // The saver's size changed.
    void resize(Size size);
    // The black window under the sprites, which hears whether it can be seen.
    xcb_window_t canvas() const { return m_canvas; }

private:
    struct Sprite
    {
        xcb_window_t window = XCB_NONE;
        xcb_pixmap_t pixmap = XCB_NONE;
        bool mapped = false;
        // Where place() put it last, and whether that has gone to the server.
        Rect wanted;
        bool wantedVisible = false;
        bool placed = true;
    };

    XcbSpriteLayer(xcb_connection_t *connection, xcb_window_t parent, Size size, std::uint8_t depth,
                   XcbColours colours);
    void paint(xcb_pixmap_t pixmap, Size size);
    void sendPlacements();
    // Whether the server has answered the question sent with the last frame.
    bool serverCaughtUp();

    xcb_connection_t *m_connection;
    std::uint8_t m_depth;
    XcbColours m_colours;
    DropPicture m_imgall;
    xcb_window_t m_canvas;
    xcb_gcontext_t m_gc;
    std::array<Sprite, DropField::DropTotal> m_sprites;
    std::optional<unsigned int> m_frameAsked;
};
