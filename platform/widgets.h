#pragma once

#include "platform.h"

#include <functional>
#include <memory>
#include <string>

class SetupView;
class frmConfig;

// What the program takes from Qt Widgets: the setup dialog's window and the message box. They
// live in a module of their own, loaded at run time only for them, so that the saver maps no Qt
// library. This header is all that the program knows of the module; it includes no Qt.
class Widgets
{
public:
    virtual ~Widgets() = default;

    virtual void showMessage(const std::string &title, const std::string &text, MessageIcon icon)
            = 0;
    // At the scale Qt lays its widgets out in.
    virtual std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) = 0;
    virtual void setWaitPointer(bool waiting) = 0;
    // Runs onReadable from Qt's event loop whenever descriptor can be read.
    virtual void watch(int descriptor, std::function<void()> onReadable) = 0;
    // Qt's event loop, until the process ends.
    virtual int run() = 0;
};

// The module's one entry point, which the program looks up by this name: makes the
// application, on the command line that the program was given. *argc must outlive the result.
// Null when Qt has no platform that can show the widgets; failure then says why.
extern "C" Widgets *velmoraOpenWidgets(int *argc, char **argv, std::string &failure);
inline constexpr char OpenWidgetsSymbol[] = "velmoraOpenWidgets";
using OpenWidgets = Widgets *(int *, char **, std::string &);
