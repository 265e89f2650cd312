#pragma once

#include "sprite_layer.h"

#include <QBackingStore>

#include <array>

class QWindow;

// The portable way: the program paints black and the sprites into the window's backing store,
// and repaints only the rectangles that sprites leave or enter.
class PaintedSpriteLayer : public SpriteLayer
{
public:
    explicit PaintedSpriteLayer(QWindow &window);

    void setPicture(int index, const QImage &picture) override;
    void place(int index, const QRect &rect, bool visible) override;
    void resize(QSize size) override;
    void expose(const QRegion &region) override;
    void commit() override;

private:
    struct Sprite
    {
        QImage picture;
        QRect rect;
        bool visible = false;
    };

    void paint(const QRegion &region);

    QWindow &m_window;
    QBackingStore m_store;
    std::array<Sprite, SpriteCount> m_sprites;
    QRegion m_dirty;
};
