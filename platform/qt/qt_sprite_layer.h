#pragma once

#include "sprite_layer.h"

#include <QImage>
#include <QRect>
#include <QRegion>

class QWindow;

// A sprite layer in a Qt window. Besides what Form1 asks of it, it follows the window's size and
// draws again what the window system asks for.
class QtSpriteLayer : public SpriteLayer
{
public:
    explicit QtSpriteLayer(QWindow &window);

    void setPicture(int index, Size size) final;
    // The window's size changed.
    virtual void resize(QSize size) = 0;
    // The window system asks for these pixels to be drawn again.
    virtual void expose(const QRegion &region) = 0;

protected:
    // The drop picture, already scaled to the sprite's size in device pixels.
    virtual void setImage(int index, const QImage &picture) = 0;
    static QRect toQRect(const Rect &rect)
    {
        return {rect.left, rect.top, rect.width, rect.height};
    }

    QWindow &m_window;

private:
    QImage m_imgall;
};

class HostWindow;

// The X server's own sprites where it runs one, else a backing store the program paints. Given a
// host, it draws in the host instead and leaves the window uncreated; null when it cannot.
std::unique_ptr<QtSpriteLayer> createQtSpriteLayer(QWindow &window, const HostWindow *host);
