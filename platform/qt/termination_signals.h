#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Idle launchers and lockers stop a saver with SIGTERM, some with SIGINT or SIGHUP. The handler
// only writes a byte to a pipe; the event loop reads it and runs the handler given here. The
// signals go to one pipe, so there is one of these per process.
class TerminationSignals : public QObject
{
public:
    TerminationSignals();
    ~TerminationSignals() override;

    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

private:
    std::function<void()> m_handler;
    QSocketNotifier *m_notifier = nullptr;
};
