#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

class WaylandDesktop;

// The user at a WaylandDesktop: a pointer and a keyboard of the tests' own client
// (helpers/velmora_wayland_input), on the seat from construction on, which would otherwise have
// none. Each call returns once the compositor has handled the input.
class WaylandUser
{
public:
    static constexpr int LeftButton = 0x110;
    static constexpr int RightButton = 0x111;
    static constexpr int MiddleButton = 0x112;

    explicit WaylandUser(const WaylandDesktop &desktop);
    ~WaylandUser();
    WaylandUser(const WaylandUser &) = delete;
    WaylandUser &operator=(const WaylandUser &) = delete;

    // False when the devices did not come up; lastError() says why.
    bool isReady() const { return m_ready; }
    QString lastError() const { return m_error; }

    // Relative motion, as a mouse makes it.
    bool moveBy(QPoint distance);
    // To a place in the outputs' layout, as a tablet would.
    bool moveTo(QPoint place);
    bool click(int button = LeftButton);
    // Half a click: the button held down, then let go.
    bool press(int button);
    bool release(int button);
    // Each chord pressed and released in turn: "Escape", "alt+x".
    bool pressKeys(const QStringList &chords);

private:
    bool send(const QString &command);

    const WaylandDesktop &m_desktop;
    QProcess m_client;
    bool m_ready = false;
    QString m_error;
};
