#pragma once

#include "wlroots_session.h"

#include <QList>
#include <QSize>

// phoc, Phosh's compositor (wlroots), headless with one output of its own and no XWayland, as
// the Wayland tests' rig: WaylandUser, RecorderWindow and the steps work on it as on sway, and
// so do the programs a VelmoraRun starts on it, as the test user.
class HeadlessPhoc : public WlrootsSession
{
public:
    explicit HeadlessPhoc(QSize output = {1024, 768});

    QList<Output> outputs() const override;
    QRect layout() const override { return {{0, 0}, m_output}; }
    QSize pictureSize() const override { return m_output; }

private:
    const QSize m_output;
};
