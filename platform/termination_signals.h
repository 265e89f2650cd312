#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Idle launchers and lockers stop a saver with SIGTERM, some with SIGINT or SIGHUP. The handler
// only writes a byte to a pipe; the event loop reads it and runs the handler given here.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(std::function<void()> handler);
    ~TerminationSignals() override;

private:
    std::function<void()> m_handler;
    QSocketNotifier *m_notifier = nullptr;
};
