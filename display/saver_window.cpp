#include "saver_window.h"

#include "platform.h"
#include "saver_view.h"
#include "sprite_layer.h"

Form1::Form1(std::int16_t dropCount, Platform &platform, Owner &owner, RandomSource *random)
    : m_platform(platform)
    , m_owner(owner)
    , m_field(dropCount, random ? *random : m_clockRandom)
    , m_twipsPerPixel(platform.twipsPerPixel())
    , m_view(platform.createSaverView(*this))
{ }

Form1::~Form1() = default;

void Form1::show()
{
    m_view->show();
}

bool Form1::embedInto(HostWindow &host)
{
    m_hosted = true;
    if (!m_view->embedInto(host))
        return false;
    // There is no window of ours to become active.
    activate();
    return true;
}

void Form1::stopTimer()
{
    m_ticking = false;
    m_view->stopTimer();
}

void Form1::setUnseen(Unseen why, bool holds)
{
    const auto bit = static_cast<std::uint8_t>(why);
    m_unseen = holds ? m_unseen | bit : m_unseen & ~bit;
    if (!m_ticking)
        return;
    // A fresh start rather than a resumed one: no tick is owed for the time at rest.
    if (m_unseen && m_view->timerActive())
        m_view->stopTimer();
    else if (!m_unseen && !m_view->timerActive())
        m_view->startTimer(TickMilliseconds);
}

void Form1::unload()
{
    m_owner.ExitSequence();
}

void Form1::displayChanged()
{
    // Asked once per change rather than twice per drop and tick: toolkits work it out anew.
    m_twipsPerPixel = m_platform.twipsPerPixel();
}

Size Form1::sizeInTwips() const
{
    return toTwips(m_view->sizeInPixels(), m_twipsPerPixel);
}

Rect Form1::spriteRect(const Drop &drop) const
{
    return toPixels(Rect {drop.left, drop.top, drop.width, drop.height}, m_twipsPerPixel);
}

void Form1::activate()
{
    if (m_owner.setupMode()) {
        m_view->hide();
        return;
    }
    const Size twips = sizeInTwips();
    if (!m_hosted) {
        m_view->grabKeyboard();
        m_savedPointer = m_platform.pointerPosition();
        // The height in twips is far below the screen; the window system clamps it into the
        // corner.
        m_platform.setPointerPosition({0, twips.height});
    }
    m_field.GivePicture();
    m_field.Scatter(twips.width, twips.height);

    m_sprites = &m_view->sprites();
    for (int number = 1; number <= DropField::DropTotal; ++number) {
        const Drop &drop = m_field.drop(number);
        if (drop.hasPicture)
            m_sprites->setPicture(number - 1, spriteRect(drop).size());
    }
    m_ticking = true;
    if (!m_unseen)
        m_view->startTimer(TickMilliseconds);
}

void Form1::timerTick()
{
    const Size twips = sizeInTwips();
    m_field.Tick(twips.width, twips.height);
    showSprites();
    // The tick lets pending events run, last: a click handled here ends the program, and a
    // nested tick runs whole, without this one touching anything after it.
    m_view->processPendingEvents();
}

void Form1::showSprites()
{
    for (int number = 1; number <= DropField::DropTotal; ++number) {
        const Drop &drop = m_field.drop(number);
        const Rect rect = spriteRect(drop);
        const bool visible = drop.visible && drop.hasPicture;
        const int i = number - 1;
        if (rect == m_shownRects[i] && visible == m_shownVisible[i])
            continue;
        m_shownRects[i] = rect;
        m_shownVisible[i] = visible;
        m_sprites->place(i, rect, visible);
    }
    m_sprites->commit();
}

bool Form1::overVisibleSprite(Point position) const
{
    for (int i = 0; i < DropField::DropTotal; ++i) {
        if (m_shownVisible[i] && m_shownRects[i].contains(position))
            return true;
    }
    return false;
}

void Form1::mouseDown(Point position)
{
    if (overVisibleSprite(position))
        return;
    unload();
}

void Form1::mouseMove(Point position)
{
    if (overVisibleSprite(position))
        return;
    if (m_moveCount == MovesAbsorbed)
        unload();
    else
        ++m_moveCount;
}
