#include "setup_dialog.h"

#include "platform.h"
#include "settings_file.h"
#include "setup_table.h"
#include "setup_view.h"

#include <algorithm>
#include <string>

namespace {

// Command1's two buttons, told apart by index.
constexpr int CancelIndex = SetupTable::command1Index(Command1Cancel);
constexpr int SaveIndex = SetupTable::command1Index(Command1Save);

} // namespace

frmConfig::frmConfig(std::int16_t dropCount, Platform &platform, std::function<void()> closeForm1)
    : m_platform(platform)
    , m_closeForm1(std::move(closeForm1))
    , m_view(platform.createSetupView(*this))
{
    load(dropCount);
}

frmConfig::~frmConfig() = default;

void frmConfig::show()
{
    m_view->show();
}

void frmConfig::hide()
{
    m_view->hide();
}

bool frmConfig::isVisible() const
{
    return m_view->isVisible();
}

void frmConfig::load(std::int16_t dropCount)
{
    m_view->setCaption(Label1, std::string(SetupTable::Credit));
    m_view->setBorder(Label1, false);
    // A hand-edited file can hold any number; the slider shows the nearest one it offers and
    // the file keeps its number until the user saves.
    m_view->setSliderValue(
            std::clamp<int>(dropCount, SetupTable::FewestDrops, SetupTable::MostDrops));
}

void frmConfig::hScroll1Change(int value)
{
    m_view->setCaption(Label3, std::to_string(value));
}

void frmConfig::command1Click(int index)
{
    // SaveSettings has told the user why it failed; staying open lets them retry or cancel.
    if (index == SaveIndex
        && !SaveSettings(static_cast<std::int16_t>(m_view->sliderValue()), m_platform))
        return;
    m_closeForm1();
}

void frmConfig::closeRequested()
{
    command1Click(CancelIndex);
}
