#pragma once

#include "drop_field.h"
#include "random_source.h"
#include "tick_log.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSizeF>
#include <QTimer>
#include <QWindow>

#include <array>
#include <memory>
#include <optional>

struct ProgramState;
class DesktopArea;
class HostWindow;
class Platform;
class SpriteLayer;

// Form1: the black full-screen window in which the drops fall. Closing it by any means
// emits unloaded(), which the start-up answers with its exit sequence.
class SaverWindow : public QWindow
{
    Q_OBJECT

public:
    static constexpr int TickMilliseconds = 20;

    SaverWindow(ProgramState &state, Platform &platform, RandomSource *random = nullptr);
    ~SaverWindow() override;

    // Instead of showing: draws inside a screen-saver daemon's window, which owns the input and
    // the pointer. False when the window is not one we can draw in.
    bool embedInto(HostWindow &host);
    bool hosted() const { return m_hosted; }
    void stopTimer();
    // Closing Form1: what every way of ending the program does.
    void unload();
    bool timerActive() const { return m_timer.isActive(); }
    // Empty until the window has been activated.
    std::optional<QPoint> savedPointer() const { return m_savedPointer; }
    // W and H of the drop field.
    QSize sizeInTwips() const;
    const DropField &field() const { return m_field; }
    // A drop's rectangle in the window's pixels.
    QRect spriteRect(const Drop &drop) const;

signals:
    void unloaded();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void coverAllScreens();
    void followScreen(QScreen *screen);
    void activate();
    QImage stretchedPicture(QSize logicalSize) const;
    void tick();
    void showSprites();
    bool overVisibleSprite(QPointF position) const;

    ProgramState &m_state;
    Platform &m_platform;
    ClockRandomSource m_clockRandom;
    DropField m_field;
    QTimer m_timer;
    TickLog m_tickLog;
    QImage m_imgall;
    QSizeF m_twipsPerPixel;
    std::unique_ptr<DesktopArea> m_desktop;
    std::unique_ptr<SpriteLayer> m_sprites;
    std::array<QRect, DropField::DropTotal> m_shownRects;
    std::array<bool, DropField::DropTotal> m_shownVisible {};
    std::optional<QPoint> m_savedPointer;
    std::int16_t m_moveCount = 0;
    bool m_activated = false;
    bool m_hosted = false;
};
