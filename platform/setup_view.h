#pragma once

#include <string>

// frmConfig's window as a toolkit shows it, built from the control table; controls are named by
// their index in that table. It forwards its events to frmConfig.
class SetupView
{
public:
    virtual ~SetupView() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual void setCaption(int control, const std::string &text) = 0;
    virtual void setBorder(int control, bool border) = 0;
    virtual int sliderValue() const = 0;
    // A change is reported to frmConfig as any other.
    virtual void setSliderValue(int value) = 0;
};
