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
};
