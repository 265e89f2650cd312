#pragma once

#include "geometry.h"
#include "setup_view.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QScrollBar;
class frmConfig;

// frmConfig's window on Qt, built from the control table. Every event goes to frmConfig in one
// line.
class QtSetupView : public QWidget, public SetupView
{
    Q_OBJECT

public:
    // Asks the window manager for a fixed dialog frame: a border and a title bar, no buttons,
    // moved but not resized.
    using DialogFrame = std::function<void(QWindow &)>;

    QtSetupView(frmConfig &dialog, TwipsPerPixel scale, const DialogFrame &setDialogFrame);

    void show() override { QWidget::show(); }
    void hide() override { QWidget::hide(); }
    bool isVisible() const override { return QWidget::isVisible(); }
    void setCaption(int control, const std::string &text) override;
    void setBorder(int control, bool border) override;
    int sliderValue() const override;
    void setSliderValue(int value) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *build(int control);
    QLabel *label(int control) const;

    frmConfig &m_dialog;
    TwipsPerPixel m_scale;
    std::array<QWidget *, 7> m_controls {};
    QScrollBar *m_hScroll1 = nullptr;
};
