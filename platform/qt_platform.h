/*
 * The Qt side of the Platform interface, which hands out host windows, sprite layers and the
 * desktop area as objects the caller owns. It keeps state only for the instance lock and the
 * termination signals; the other calls go straight to Qt or X11.
 */
#pragma once

#include "instance_lock.h"
#include "platform.h"
#include "termination_signals.h"

#include <memory>

class QtPlatform : public Platform
{
public:
    QString argumentText() const override;
    /* Also stakes this process's own claim, so it is more than a query. */
    bool earlierInstanceRunning(const QString &scope) override;
    QString programDirectory() const override;
    void showMessage(const QString &title, const QString &text, MessageIcon icon) override;
    void endProcess(int status) override;
    void onTerminationRequest(std::function<void()> handler) override;

    QPoint pointerPosition() const override;
    void setPointerPosition(QPoint position) override;
    void setWaitPointer(bool waiting) override;

    QString hostWindowText() const override;
    std::unique_ptr<HostWindow> openHostWindow(quintptr id) override;
    void printError(const QString &text) override;
    void printForTerminal(const QString &line) override;

    std::unique_ptr<DesktopArea> openDesktopArea() override;
    QSizeF twipsPerPixel() const override;
    std::unique_ptr<SpriteLayer> createSpriteLayer(QWindow &window,
                                                   const HostWindow *host) override;
    void setDialogFrame(QWindow &window) override;

private:
    /* Null until earlierInstanceRunning is called, and again once endProcess has released it. */
    std::unique_ptr<InstanceLock> m_instanceLock;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
};
