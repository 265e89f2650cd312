#pragma once

#include <memory>
#include <string>

class Widgets;

// The Qt Widgets module beside the program, loaded for the setup dialog and the message box.
class WidgetModule
{
public:
    // Loads it from the program's directory and makes its application.
    WidgetModule(const std::string &programDirectory, int *argc, char **argv);
    ~WidgetModule();
    WidgetModule(const WidgetModule &) = delete;
    WidgetModule &operator=(const WidgetModule &) = delete;

    // Null when it could not be loaded; then failure() says why.
    Widgets *widgets() const { return m_widgets.get(); }
    const std::string &failure() const { return m_failure; }

private:
    std::unique_ptr<Widgets> m_widgets;
    std::string m_failure;
};
