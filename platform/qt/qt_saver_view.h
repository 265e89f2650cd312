#pragma once

#include "desktop_area.h"
#include "qt_sprite_layer.h"
#include "saver_view.h"
#include "tick_log.h"

#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

class Form1;

// Form1's window on Qt: a plain QWindow without a backing store of its own, over the whole
// virtual desktop. Every event goes to Form1 in one line.
class QtSaverView : public QWindow, public SaverView
{
    Q_OBJECT

public:
    using SpriteLayerFactory
            = std::function<std::unique_ptr<QtSpriteLayer>(QWindow &, const HostWindow *)>;

    // desktop: all that the window system shows, where it knows more than its monitors; may be
    // null.
    QtSaverView(Form1 &form1, SpriteLayerFactory makeSprites, std::unique_ptr<DesktopArea> desktop);
    ~QtSaverView() override;

    void show() override { QWindow::show(); }
    void hide() override { QWindow::hide(); }
    Size sizeInPixels() const override { return {width(), height()}; }
    void grabKeyboard() override;
    void startTimer(int milliseconds) override;
    void stopTimer() override;
    bool timerActive() const override { return m_timer.isActive(); }
    SpriteLayer &sprites() override { return *m_sprites; }
    void processPendingEvents() override;
    bool embedInto(HostWindow &host) override;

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
    void tick();

    Form1 &m_form1;
    SpriteLayerFactory m_makeSprites;
    std::unique_ptr<DesktopArea> m_desktop;
    QTimer m_timer;
    TickLog m_tickLog;
    std::unique_ptr<QtSpriteLayer> m_sprites;
    bool m_activated = false;
    bool m_hosted = false;
};
