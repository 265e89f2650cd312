#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class HeadlessSway;

// A compositor that lacks some of what sway offers, as the tests' go-between
// (helpers/velmora_hiding_proxy) plays it: a socket of its own in the session's runtime folder
// whose clients reach sway with the globals named never announced.
//
//     HidingProxy proxy(sway, {"wl_subcompositor"});
//     run.setEnvironmentVariable("WAYLAND_DISPLAY", proxy.socketName());
class HidingProxy
{
public:
    // With lateOutputsMilliseconds, every output a client binds after its first is described to
    // it that long after the compositor described it.
    HidingProxy(const HeadlessSway &sway, const QStringList &hidden,
                int lateOutputsMilliseconds = 0);
    ~HidingProxy();
    HidingProxy(const HidingProxy &) = delete;
    HidingProxy &operator=(const HidingProxy &) = delete;

    // False when the socket did not come up; errorString() then says why, where it can.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }
    // As WAYLAND_DISPLAY names it.
    QString socketName() const { return m_name; }
    // True once a client's request to lock the pointer, or to let the lock go, has reached the
    // compositor through the proxy, within the time.
    bool waitForLock(int milliseconds) { return waitFor("lock", milliseconds); }
    bool waitForUnlock(int milliseconds) { return waitFor("unlock", milliseconds); }
    // True once a client's request for a subsurface has reached the compositor, within the time.
    bool waitForSubsurface(int milliseconds) { return waitFor("subsurface", milliseconds); }

private:
    bool waitFor(const QByteArray &line, int milliseconds);

    QProcess m_proxy;
    QString m_name;
    QString m_error;
    bool m_ready = false;
};
