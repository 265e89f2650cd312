#pragma once

#include "drop_field.h"
#include "geometry.h"
#include "random_source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class HostWindow;
class Platform;
class SaverView;
class SpriteLayer;

// Form1: the black full-screen window in which the drops fall. This is what it does; the
// toolkit's window (SaverView) forwards its events here and carries out what it is told.
class Form1
{
public:
    static constexpr int TickMilliseconds = 20;
    // Mouse moves that do not end the display; the next one does.
    static constexpr std::int16_t MovesAbsorbed = 3;

    // Why nobody can see the drops, as the window system tells it.
    enum class Unseen : std::uint8_t {
        // The monitor is powered down.
        MonitorOff = 1,
        // Another window covers the saver whole.
        Covered = 2,
        // The compositor asks for no frames: it shows none of the saver's surfaces.
        NoFrames = 4,
    };

    // What Form1 needs of the start-up that owns it.
    class Owner
    {
    public:
        virtual bool setupMode() const = 0;
        // What closing Form1, by any means, runs.
        virtual void ExitSequence() = 0;

    protected:
        ~Owner() = default;
    };

    Form1(std::int16_t dropCount, Platform &platform, Owner &owner, RandomSource *random = nullptr);
    ~Form1();

    void show();
    // Instead of showing: draws inside a screen-saver daemon's window, which owns the input and
    // the pointer. False when the window is not one we can draw in.
    bool embedInto(HostWindow &host);
    void stopTimer();
    void unload();

    // The window's events.
    void activate();
    void timerTick();
    void mouseDown(Point position);
    void mouseMove(Point position);
    // The screens or their scale changed.
    void displayChanged();
    // Whether `why` holds now. While any reason holds the timer rests, so the program sleeps
    // and the drops stand; once none does, they go on from where they stood, one interval on.
    void setUnseen(Unseen why, bool holds);
    bool resting() const { return m_ticking && m_unseen != 0; }

    bool hosted() const { return m_hosted; }
    // Empty until the window has been activated.
    std::optional<Point> savedPointer() const { return m_savedPointer; }
    // W and H of the drop field.
    Size sizeInTwips() const;
    const DropField &field() const { return m_field; }
    // A drop's rectangle in the window's pixels.
    Rect spriteRect(const Drop &drop) const;
    SaverView &view() const { return *m_view; }

private:
    void showSprites();
    bool overVisibleSprite(Point position) const;

    Platform &m_platform;
    Owner &m_owner;
    ClockRandomSource m_clockRandom;
    DropField m_field;
    TwipsPerPixel m_twipsPerPixel;
    std::unique_ptr<SaverView> m_view;
    SpriteLayer *m_sprites = nullptr;
    std::array<Rect, DropField::DropTotal> m_shownRects {};
    std::array<bool, DropField::DropTotal> m_shownVisible {};
    std::optional<Point> m_savedPointer;
    std::int16_t m_moveCount = 0;
    bool m_hosted = false;
    // From the activation to stopTimer(): the ticks run whenever the drops can be seen.
    bool m_ticking = false;
    std::uint8_t m_unseen = 0;
};
