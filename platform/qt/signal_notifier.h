#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// While it lives, SIGTERM, SIGINT and SIGHUP run handler from Qt's event loop instead of ending
// the process (see catchTerminationSignals()).
class SignalNotifier : public QObject
{
public:
    explicit SignalNotifier(std::function<void()> handler);
    ~SignalNotifier() override;

private:
    std::function<void()> m_handler;
    QSocketNotifier *m_notifier = nullptr;
};
