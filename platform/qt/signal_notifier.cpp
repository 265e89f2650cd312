/*
 * Turns a readable termination descriptor into a handler call on Qt's event loop, with signals
 * routed that way only once the notifier is listening and until destruction.
 */
#include "signal_notifier.h"

#include "termination_signals.h"

#include <QSocketNotifier>

SignalNotifier::SignalNotifier(std::function<void()> handler)
    : m_handler(std::move(handler))
{
    if (terminationSignalDescriptor() < 0)
        return;
    m_notifier = new QSocketNotifier(terminationSignalDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (takeTerminationSignal())
            m_handler();
    });
    routeTerminationSignals(true);
}

SignalNotifier::~SignalNotifier()
{
    routeTerminationSignals(false);
}
