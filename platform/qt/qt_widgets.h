/*
 * Owns the QApplication together with the descriptor notifiers that depend on its event loop.
 */
#pragma once

#include "widgets.h"

#include <QApplication>

#include <memory>
#include <vector>

class QSocketNotifier;

class QtWidgets : public Widgets
{
public:
    QtWidgets(int &argc, char **argv);
    ~QtWidgets() override;

    void showMessage(const std::string &title, const std::string &text, MessageIcon icon) override;
    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) override;
    void setWaitPointer(bool waiting) override;
    void watch(int descriptor, std::function<void()> onReadable) override;
    int run() override;

private:
    /* Declared first so that it is built before the notifiers and destroyed after them, members
       going in reverse order. */
    QApplication m_application;
    std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
};
