#pragma once

#include "velmora_run.h"

#include <QList>
#include <QString>

// One run of the idle launcher on a desktop, from a copy in a folder of its own with a copy of
// the saver beside it, where the launcher looks for it; otherwise as a VelmoraRun.
//
//     IdleRun launcher(display);
//     launcher.start({"--timeout", "2"});
//     launcher.waitForSavers(1, 15000);       // the saver it started is up
//     launcher.signal(SIGTERM);
class IdleRun : public VelmoraRun
{
public:
    explicit IdleRun(const Desktop &desktop);

    // The copy of the saver that the launcher starts.
    QString saverPath() const { return m_saver; }
    // The savers of this copy that run now.
    QList<qint64> saverPids() const;
    // True once exactly `count` savers of this copy run, within the time.
    bool waitForSavers(int count, int milliseconds) const;

private:
    QString m_saver;
};
