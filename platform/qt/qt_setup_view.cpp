#include "qt_setup_view.h"

#include "setup_dialog.h"
#include "setup_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

namespace {

QColor toQColor(Colour colour)
{
    return {colour.red, colour.green, colour.blue};
}

QFont toQFont(const Font &face)
{
    QFont font(QString::fromUtf8(face.face.data(), qsizetype(face.face.size())));
    // Where that face is missing, the font matcher falls back to the system's sans serif.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(face.points);
    font.setBold(face.bold);
    return font;
}

void setFrame(QLabel *label, bool border)
{
    label->setFrameStyle(border ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    label->setLineWidth(1);
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QtSetupView::QtSetupView(frmConfig &dialog, TwipsPerPixel scale, const DialogFrame &setDialogFrame)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_dialog(dialog)
    , m_scale(scale)
{
    setObjectName(toQString(SetupTable::Name));
    setWindowTitle(toQString(SetupTable::Caption));
    setWindowIcon(QIcon(QStringLiteral(":/assets/setup_icon.xpm")));
    setFont(toQFont(SetupTable::DialogFont));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(SetupTable::Background));
    setPalette(palette);
    setAutoFillBackground(true);

    const Rect window = toPixels(SetupTable::Place, m_scale);
    // The window manager's frame, where there is one, goes round this, so nothing is cut off.
    setFixedSize(window.width, window.height);
    move(window.left, window.top);

    for (int control = 0; control < int(SetupTable::Controls.size()); ++control) {
        QWidget *widget = build(control);
        const Rect place = toPixels(SetupTable::Controls[control].place, m_scale);
        widget->setGeometry(place.left, place.top, place.width, place.height);
        m_controls[control] = widget;
    }
    // Made now, so that the frame hints are on the window before it is first mapped.
    create();
    setDialogFrame(*windowHandle());
}

QWidget *QtSetupView::build(int control)
{
    const Control &row = SetupTable::Controls[control];
    const QString name = toQString(row.name);
    const QString caption = toQString(row.caption);
    QWidget *widget = nullptr;
    switch (row.kind) {
    case ControlKind::Label: {
        auto *label = new QLabel(caption, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(row.wordWrap);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, toQColor(SetupTable::LabelText));
        if (row.background) {
            palette.setColor(QPalette::Window, toQColor(*row.background));
            label->setAutoFillBackground(true);
        }
        label->setPalette(palette);
        setFrame(label, row.border);
        widget = label;
        break;
    }
    case ControlKind::Slider:
        m_hScroll1 = new QScrollBar(Qt::Horizontal, this);
        m_hScroll1->setRange(SetupTable::FewestDrops, SetupTable::MostDrops);
        m_hScroll1->setSingleStep(SetupTable::SmallStep);
        m_hScroll1->setPageStep(SetupTable::LargeStep);
        m_hScroll1->setValue(SetupTable::InitialValue);
        // The count follows a dragged thumb only once it is let go.
        m_hScroll1->setTracking(false);
        // Qt's scroll bars take no focus by default; this one is worked with the arrow keys too.
        m_hScroll1->setFocusPolicy(Qt::StrongFocus);
        m_hScroll1->installEventFilter(this);
        {
            // Drawn in the system's colours, not tinted by the dialog's background.
            QPalette palette = m_hScroll1->palette();
            palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
            m_hScroll1->setPalette(palette);
        }
        connect(m_hScroll1, &QScrollBar::valueChanged, this,
                [this](int value) { m_dialog.hScroll1Change(value); });
        widget = m_hScroll1;
        break;
    case ControlKind::Button: {
        auto *button = new QPushButton(caption, this);
        const int index = SetupTable::command1Index(control);
        connect(button, &QPushButton::clicked, this,
                [this, index] { m_dialog.command1Click(index); });
        widget = button;
        break;
    }
    }
    widget->setObjectName(name);
    if (row.font)
        widget->setFont(toQFont(*row.font));
    return widget;
}

QLabel *QtSetupView::label(int control) const
{
    return qobject_cast<QLabel *>(m_controls[control]);
}

void QtSetupView::setCaption(int control, const std::string &text)
{
    label(control)->setText(QString::fromStdString(text));
}

void QtSetupView::setBorder(int control, bool border)
{
    setFrame(label(control), border);
}

int QtSetupView::sliderValue() const
{
    return m_hScroll1->value();
}

void QtSetupView::setSliderValue(int value)
{
    m_hScroll1->setValue(value);
}

void QtSetupView::closeEvent(QCloseEvent *event)
{
    // Closing by itself would leave the program running with no window.
    event->ignore();
    m_dialog.closeRequested();
}

bool QtSetupView::eventFilter(QObject *watched, QEvent *event)
{
    // A Qt scroll bar steps down on Right and up on Left; this one follows the arrow's direction.
    if (watched == m_hScroll1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Right || key == Qt::Key_Left) {
            m_hScroll1->triggerAction(key == Qt::Key_Right ? QAbstractSlider::SliderSingleStepAdd
                                                           : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
