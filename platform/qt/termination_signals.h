#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Idle launchers and lockers stop a saver with SIGTERM, some with SIGINT or SIGHUP, and may do
// so the moment they have started it.
//
// catchTerminationSignals() comes first in main: from then on such a signal ends the process
// at once with `status`, which is all there is to do while nothing needs putting back. While a
// TerminationSignals object lives, the signal handler only writes a byte to a pipe instead, and
// the event loop reads it and runs the handler given here.
void catchTerminationSignals(int status);

class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(std::function<void()> handler);
    ~TerminationSignals() override;

private:
    std::function<void()> m_handler;
    QSocketNotifier *m_notifier = nullptr;
};
