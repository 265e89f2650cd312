#pragma once

#include <QWidget>

class QLabel;
class QScrollBar;
struct ProgramState;
class Platform;

// frmConfig: picks the number of drops and saves it. It never closes by itself: both buttons,
// and any close request, ask for Form1 to close, which ends the program.
class SetupDialog : public QWidget
{
    Q_OBJECT

public:
    SetupDialog(ProgramState &state, Platform &platform, QWidget *parent = nullptr);

signals:
    void form1CloseRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Command1's two buttons, told apart by index.
    static constexpr int CancelIndex = 0;
    static constexpr int SaveIndex = 1;

    void build();
    void load();
    void hScroll1Change(int value);
    void command1Click(int index);
    void place(QWidget *widget, int left, int top, int width, int height) const;

    ProgramState &m_state;
    Platform &m_platform;
    QLabel *m_label1 = nullptr;
    QScrollBar *m_hScroll1 = nullptr;
    QLabel *m_label3 = nullptr;
};
