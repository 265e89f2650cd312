#pragma once

#include "desktop_user.h"

#include <QString>

#include <optional>
#include <vector>

class HeadlessGnome;

// The user at a HeadlessGnome: a pointer and a keyboard of a remote-desktop session
// (org.gnome.Mutter.RemoteDesktop), on the seat from construction on, which has none before it
// sends its first key and move. Moves are relative (absolute ones need a screen cast): a place is
// reached from the layout's top left, so the leftmost monitor must be as tall as any.
class GnomeUser : public DesktopUser
{
public:
    explicit GnomeUser(HeadlessGnome &gnome);
    ~GnomeUser() override;
    GnomeUser(const GnomeUser &) = delete;
    GnomeUser &operator=(const GnomeUser &) = delete;

    bool isReady() const override { return m_ready; }
    QString lastError() const override { return m_error; }

    bool moveBy(QPoint distance) override;
    // True once the shell has the pointer there, which it cannot while a lock holds it.
    bool moveTo(QPoint place) override;
    bool click(int button = LeftButton) override;
    bool press(int button) override;
    bool release(int button) override;
    bool turnWheel(QPoint steps) override;
    bool pressKeys(const QStringList &chords) override;
    // Half of pressKeys: the chord's keys held down, then let go in the reverse order.
    bool holdKeys(const QString &chord);
    bool releaseKeys(const QString &chord);

    // Where the shell has the pointer, in the layout; (-1, -1) when it cannot tell.
    QPoint pointer() const;

private:
    bool call(const QString &method, const QVariantList &arguments);
    // True once the shell has run its main loop past the input sent so far.
    bool settle();
    // Nothing, with lastError() set, for a key that has no name.
    std::optional<std::vector<quint32>> keysymsOf(const QString &chord);

    HeadlessGnome &m_gnome;
    QString m_session;
    bool m_ready = false;
    QString m_error;
};
