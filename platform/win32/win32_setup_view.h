#pragma once

#include "setup_table.h"
#include "setup_view.h"

#include <windows.h>

#include <array>

class frmConfig;
class Win32Platform;

// frmConfig's window on Windows, built with native controls from the control table: static
// labels drawn in the table's colours, a horizontal scroll bar, two push buttons. It hands its
// events to frmConfig one by one and does what frmConfig asks.
class Win32SetupView : public SetupView
{
public:
    // owner: the window that opened the setup, which the dialog stays above; may be null.
    Win32SetupView(frmConfig &dialog, Win32Platform &platform, HWND owner);
    ~Win32SetupView() override;

    void show() override;
    void hide() override;
    bool isVisible() const override;
    void setCaption(int control, const std::string &text) override;
    void setBorder(int control, bool border) override;
    int sliderValue() const override;
    void setSliderValue(int value) override;

    HWND window() const { return m_window; }
    // For the event loop: Tab, the arrow keys and the buttons' Alt access keys. True when the
    // message was the dialog's and has been handled.
    bool handlesDialogKeys(MSG &message);
    // The window's messages.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static constexpr int ControlCount = int(SetupTable::Controls.size());

    void createControls();
    HFONT createFont(const Font &font) const;
    void scrolled(int request);
    void drawLabel(const DRAWITEMSTRUCT &item) const;
    int indexOf(HWND control) const;

    frmConfig &m_dialog;
    Win32Platform &m_platform;
    double m_dpi;
    HBRUSH m_background;
    HWND m_window;
    std::array<HWND, ControlCount> m_controls {};
    std::array<HFONT, ControlCount> m_fonts {};
    std::array<bool, ControlCount> m_borders {};
    // Where the keyboard goes when the dialog is active again.
    HWND m_focus = nullptr;
};
