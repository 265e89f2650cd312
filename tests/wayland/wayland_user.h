#pragma once

#include "desktop_user.h"

#include <QProcess>

class WaylandDesktop;

// The user at a WaylandDesktop: a pointer and a keyboard of the tests' own client
// (helpers/velmora_wayland_input), on the seat from construction on, which would otherwise have
// none. Each call returns once the compositor has handled the input.
class WaylandUser : public DesktopUser
{
public:
    explicit WaylandUser(const WaylandDesktop &desktop);
    ~WaylandUser() override;
    WaylandUser(const WaylandUser &) = delete;
    WaylandUser &operator=(const WaylandUser &) = delete;

    bool isReady() const override { return m_ready; }
    QString lastError() const override { return m_error; }

    bool moveBy(QPoint distance) override;
    // As a tablet would.
    bool moveTo(QPoint place) override;
    bool click(int button = LeftButton) override;
    bool press(int button) override;
    bool release(int button) override;
    bool pressKeys(const QStringList &chords) override;
    // All at once, in one frame.
    bool turnWheel(QPoint steps) override;

private:
    bool send(const QString &command);

    const WaylandDesktop &m_desktop;
    QProcess m_client;
    bool m_ready = false;
    QString m_error;
};
