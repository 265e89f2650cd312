#pragma once

#include "drop_field.h"
#include "qt_sprite_layer.h"

#include <QBackingStore>

#include <array>

class QWindow;

// The portable way: the program paints black and the sprites into the window's backing store,
// and repaints only the rectangles that sprites leave or enter.
class PaintedSpriteLayer : public QtSpriteLayer
{
public:
    explicit PaintedSpriteLayer(QWindow &window);

    void place(int index, const Rect &rect, bool visible) override;
    void resize(QSize size) override;
    void expose(const QRegion &region) override;
    void commit() override;

protected:
    void setImage(int index, const QImage &picture) override;

private:
    struct Sprite
    {
        QImage picture;
        QRect rect;
        bool visible = false;
    };

    void paint(const QRegion &region);

    QBackingStore m_store;
    std::array<Sprite, DropField::DropTotal> m_sprites;
    QRegion m_dirty;
};
