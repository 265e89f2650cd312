/*
 * Remembers each sprite's picture, rectangle and visibility, and gathers the areas that changed in
 * m_dirty. Changes are not drawn at once: commit() repaints the gathered region in one go and
 * empties it, while expose() repaints the region it is given straight away.
 */
#include "painted_sprite_layer.h"

#include <QPainter>
#include <QWindow>

PaintedSpriteLayer::PaintedSpriteLayer(QWindow &window)
    : QtSpriteLayer(window)
    , m_store(&window)
{
    m_store.resize(window.size());
}

void PaintedSpriteLayer::setImage(int index, const QImage &picture)
{
    m_sprites[index].picture = picture;
    if (m_sprites[index].visible)
        m_dirty += m_sprites[index].rect;
}

void PaintedSpriteLayer::place(int index, const Rect &placed, bool visible)
{
    const QRect rect = toQRect(placed);
    Sprite &sprite = m_sprites[index];
    if (sprite.rect == rect && sprite.visible == visible)
        return;
    // Both the area left and the area entered need repainting, so the old rectangle is added
    // before it is overwritten below.
    if (sprite.visible)
        m_dirty += sprite.rect;
    if (visible)
        m_dirty += rect;
    sprite.rect = rect;
    sprite.visible = visible;
}

void PaintedSpriteLayer::resize(QSize size)
{
    m_store.resize(size);
    m_dirty = QRect(QPoint(0, 0), size);
}

void PaintedSpriteLayer::expose(const QRegion &region)
{
    paint(region);
}

void PaintedSpriteLayer::commit()
{
    if (!m_dirty.isEmpty())
        paint(m_dirty);
    m_dirty = QRegion();
}

void PaintedSpriteLayer::paint(const QRegion &region)
{
    if (!m_window.isExposed())
        return;
    m_store.beginPaint(region);
    {
        // The inner block destroys the painter before endPaint(), as the backing store requires.
        QPainter painter(m_store.paintDevice());
        painter.setClipRegion(region);
        painter.fillRect(QRect(QPoint(0, 0), m_window.size()), Qt::black);
        // Where sprites overlap, the higher index is drawn on top.
        for (const Sprite &sprite : m_sprites) {
            if (sprite.visible && !sprite.picture.isNull() && region.intersects(sprite.rect))
                painter.drawImage(sprite.rect.topLeft(), sprite.picture);
        }
    }
    m_store.endPaint();
    m_store.flush(region);
}
