#include "setup_dialog.h"

#include "platform.h"
#include "program_state.h"
#include "settings_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int16_t FewestDrops = 3;
constexpr std::int16_t MostDrops = 15;

const QColor Teal(0, 128, 128);
const QColor DarkRed(128, 0, 0);

// The home page goes on the empty third line once the project has one.
const QString CreditText = QStringLiteral("Velmora by:\nThe Velmora developers\n");

QFont dialogFont(qreal points)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    // Where that face is missing, the font matcher falls back to the system's sans serif.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

QLabel *whiteLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

int toPixels(int twips, qreal twipsPerPixel)
{
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

} // namespace

SetupDialog::SetupDialog(ProgramState &state, Platform &platform, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_state(state)
    , m_platform(platform)
{
    build();
    // Made now, so that the frame hints are on the window before it is first mapped.
    create();
    m_platform.setDialogFrame(*windowHandle());
    load();
}

void SetupDialog::build()
{
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("Velmora Setup"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/setup_icon.xpm")));
    setFont(dialogFont(8.25));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Teal);
    setPalette(palette);
    setAutoFillBackground(true);

    const QSizeF scale = m_platform.twipsPerPixel();
    // The window manager's frame, where there is one, goes round this, so nothing is cut off.
    setFixedSize(toPixels(7365, scale.width()), toPixels(3375, scale.height()));
    move(toPixels(1095, scale.width()), toPixels(1575, scale.height()));

    m_label1 = whiteLabel(this, QStringLiteral("Label1"), QString());
    m_label1->setFont(dialogFont(9.75));
    place(m_label1, 0, 120, 7335, 1215);

    place(whiteLabel(this, QStringLiteral("Label2"), QStringLiteral("Amount of Raindrops:")), 240,
          1440, 4155, 315);

    m_hScroll1 = new QScrollBar(Qt::Horizontal, this);
    m_hScroll1->setObjectName(QStringLiteral("HScroll1"));
    m_hScroll1->setRange(FewestDrops, MostDrops);
    m_hScroll1->setSingleStep(1);
    m_hScroll1->setPageStep(2);
    m_hScroll1->setValue(10);
    // The count follows a dragged thumb only once it is let go.
    m_hScroll1->setTracking(false);
    // Qt's scroll bars take no focus by default; this one is worked with the arrow keys too.
    m_hScroll1->setFocusPolicy(Qt::StrongFocus);
    m_hScroll1->installEventFilter(this);
    // Drawn in the system's colours, not tinted by the dialog's background.
    QPalette barPalette = m_hScroll1->palette();
    barPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    m_hScroll1->setPalette(barPalette);
    place(m_hScroll1, 120, 1800, 4455, 255);
    connect(m_hScroll1, &QScrollBar::valueChanged, this, &SetupDialog::hScroll1Change);

    m_label3 = whiteLabel(this, QStringLiteral("Label3"), QStringLiteral("10"));
    m_label3->setFont(dialogFont(12));
    QPalette countPalette = m_label3->palette();
    countPalette.setColor(QPalette::Window, DarkRed);
    m_label3->setPalette(countPalette);
    m_label3->setAutoFillBackground(true);
    m_label3->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_label3->setLineWidth(1);
    place(m_label3, 1320, 2100, 2055, 375);

    QLabel *label4 = whiteLabel(
            this, QStringLiteral("Label4"),
            QStringLiteral("The amount of raindrops may affect how quickly they fall when it comes "
                           "to your system. I recommend at least 8 MB of RAM, and a 66MHz 486DX "
                           "or a Pentium class processor."));
    label4->setWordWrap(true);
    place(label4, 4620, 1500, 2595, 1875);

    const std::array<QString, 2> captions {QStringLiteral("&Cancel"),
                                           QStringLiteral("Save and E&xit")};
    const std::array<int, 2> lefts {180, 2580};
    for (int index = 0; index < 2; ++index) {
        auto *button = new QPushButton(captions[index], this);
        button->setObjectName(QStringLiteral("Command1(%1)").arg(index));
        place(button, lefts[index], 2640, 1935, 675);
        connect(button, &QPushButton::clicked, this, [this, index] { command1Click(index); });
    }
}

void SetupDialog::load()
{
    m_label1->setText(CreditText);
    // A hand-edited file can hold any number; the slider shows the nearest one it offers and
    // the file keeps its number until the user saves.
    m_hScroll1->setValue(std::clamp(m_state.DropCount, FewestDrops, MostDrops));
}

void SetupDialog::hScroll1Change(int value)
{
    m_label3->setText(QString::number(value));
}

void SetupDialog::command1Click(int index)
{
    // SaveSettings has told the user why it failed; staying open lets them retry or cancel.
    if (index == SaveIndex
        && !SaveSettings(static_cast<std::int16_t>(m_hScroll1->value()), m_platform))
        return;
    emit form1CloseRequested();
}

void SetupDialog::closeEvent(QCloseEvent *event)
{
    // There is no close button, but a window manager can still ask (Alt+F4). Closing by itself
    // would leave the program running with no window, so it counts as Cancel.
    event->ignore();
    command1Click(CancelIndex);
}

bool SetupDialog::eventFilter(QObject *watched, QEvent *event)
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

void SetupDialog::place(QWidget *widget, int left, int top, int width, int height) const
{
    const QSizeF scale = m_platform.twipsPerPixel();
    widget->setGeometry(toPixels(left, scale.width()), toPixels(top, scale.height()),
                        toPixels(width, scale.width()), toPixels(height, scale.height()));
}
