#pragma once

#include "wayland_desktop.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

#include <optional>

// phoc, Phosh's compositor (wlroots), headless with one output of its own and no XWayland, as
// the Wayland tests' rig: WaylandUser, RecorderWindow and the steps work on it as on sway, and
// screenshots come from grim. As root it runs as the unprivileged user of test_user.h, and so do
// the programs a VelmoraRun starts on it. It dies with the object, and with the test process
// should that crash.
class HeadlessPhoc : public WaylandDesktop
{
public:
    explicit HeadlessPhoc(QSize output = {1024, 768});
    ~HeadlessPhoc() override;
    HeadlessPhoc(const HeadlessPhoc &) = delete;
    HeadlessPhoc &operator=(const HeadlessPhoc &) = delete;

    bool isReady() const override { return m_ready; }
    QString errorString() const override { return m_error; }

    QProcessEnvironment programEnvironment() const override;
    QString sessionRuntimeDirectory() const override;
    std::optional<TestUser> sessionUser() const override { return m_user; }
    QProcessEnvironment clientEnvironment() const override;
    QList<Output> outputs() const override;
    QRect layout() const override { return {{0, 0}, m_output}; }
    QSize pictureSize() const override { return m_output; }
    QImage screenshot() const override;
    QImage screenshotWithCursor() const override;

    bool isRunning() const { return m_phoc.state() == QProcess::Running; }
    void kill() override;
    // What phoc wrote, for failure messages.
    QString log();

private:
    bool makeDirectories();
    bool start();
    QImage grim(const QStringList &arguments) const;

    const QSize m_output;
    std::optional<TestUser> m_user;
    QTemporaryDir m_home;
    QProcess m_phoc;
    QString m_socket;
    QByteArray m_log;
    bool m_ready = false;
    QString m_error;
};
