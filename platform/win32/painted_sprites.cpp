#include "painted_sprites.h"

#include <algorithm>

namespace {

// The last of the messages that a program may define for itself; this one never does.
constexpr UINT NeverPosted = 0xBFFF;

bool runsUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

PaintedSprites::PaintedSprites(HWND window, HBITMAP picture, int count)
    : m_window(window)
    , m_picture(picture)
    , m_sprites(count)
    , m_pictureDc(CreateCompatibleDC(nullptr))
    , m_bufferDc(CreateCompatibleDC(nullptr))
    , m_screenDc(runsUnderWine() ? GetDC(nullptr) : nullptr)
{ }

PaintedSprites::~PaintedSprites()
{
    for (Sprite &sprite : m_sprites) {
        if (sprite.picture)
            DeleteObject(sprite.picture);
    }
    if (m_buffer) {
        SelectObject(m_bufferDc, m_bufferDefault);
        DeleteObject(m_buffer);
    }
    if (m_screenDc)
        ReleaseDC(nullptr, m_screenDc);
    DeleteDC(m_bufferDc);
    DeleteDC(m_pictureDc);
}

void PaintedSprites::setPicture(int index, Size size)
{
    Sprite &sprite = m_sprites[index];
    if (sprite.picture)
        DeleteObject(sprite.picture);
    const HDC screen = GetDC(m_window);
    sprite.picture = CreateCompatibleBitmap(screen, size.width, size.height);
    ReleaseDC(m_window, screen);

    BITMAP source {};
    GetObjectW(m_picture, sizeof source, &source);
    const HDC stretched = CreateCompatibleDC(nullptr);
    const HGDIOBJ stretchedDefault = SelectObject(stretched, sprite.picture);
    const HGDIOBJ pictureDefault = SelectObject(m_pictureDc, m_picture);
    // Whole source pixels, no blending: the sprites show only the picture's own greys.
    SetStretchBltMode(stretched, COLORONCOLOR);
    StretchBlt(stretched, 0, 0, size.width, size.height, m_pictureDc, 0, 0, source.bmWidth,
               source.bmHeight, SRCCOPY);
    SelectObject(m_pictureDc, pictureDefault);
    SelectObject(stretched, stretchedDefault);
    DeleteDC(stretched);
    sprite.changed = true;
}

void PaintedSprites::place(int index, const Rect &rect, bool visible)
{
    Sprite &sprite = m_sprites[index];
    sprite.placed = {rect.left, rect.top, rect.left + rect.width, rect.top + rect.height};
    sprite.placedVisible = visible;
    sprite.changed = true;
}

void PaintedSprites::commit()
{
    const HDC target = GetDC(m_window);
    for (Sprite &sprite : m_sprites) {
        if (!sprite.changed)
            continue;
        // One piece round the old place and the new: a step is about the drop's own size, so
        // this paints little more than the two and sends half as many pieces to the screen.
        RECT area {};
        if (sprite.visible)
            area = sprite.rect;
        if (sprite.placedVisible)
            UnionRect(&area, &area, &sprite.placed);
        sprite.rect = sprite.placed;
        sprite.visible = sprite.placedVisible;
        sprite.changed = false;
        if (IsRectEmpty(&area))
            continue;
        if (unread(area))
            awaitScreen();
        compose(target, area);
        m_unread.push_back(area);
        // Wine sends a window's pixels to the X server as one rectangle round everything drawn
        // since the thread last found its message queue empty, which for drops far apart is
        // most of the screen. Looking for a message that is never posted finds it empty after
        // each piece, so each piece goes alone; on Windows the look costs next to nothing.
        MSG message;
        PeekMessageW(&message, nullptr, NeverPosted, NeverPosted, PM_NOREMOVE | PM_NOYIELD);
    }
    ReleaseDC(m_window, target);
}

void PaintedSprites::paint(HDC target, const RECT &area)
{
    // Straight onto the window: an exposed area can be the whole screen, which is no size for
    // a buffer, and it is black already where nothing was shown.
    awaitScreen();
    drawArea(target, area, POINT {area.left, area.top});
    m_unread.push_back(area);
}

void PaintedSprites::compose(HDC target, const RECT &area)
{
    // Put together off screen and shown in one copy, so that a drop never flickers black.
    const SIZE size {area.right - area.left, area.bottom - area.top};
    const HDC buffer = bufferFor(target, size);
    drawArea(buffer, area, POINT {0, 0});
    BitBlt(target, area.left, area.top, size.cx, size.cy, buffer, 0, 0, SRCCOPY);
}

void PaintedSprites::drawArea(HDC target, const RECT &area, POINT at)
{
    const RECT filled {at.x, at.y, at.x + area.right - area.left, at.y + area.bottom - area.top};
    FillRect(target, &filled, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // In number order: a later drop covers an earlier one.
    for (const Sprite &sprite : m_sprites) {
        RECT overlap;
        if (!sprite.visible || !sprite.picture || !IntersectRect(&overlap, &sprite.rect, &area))
            continue;
        const HGDIOBJ pictureDefault = SelectObject(m_pictureDc, sprite.picture);
        BitBlt(target, at.x + overlap.left - area.left, at.y + overlap.top - area.top,
               overlap.right - overlap.left, overlap.bottom - overlap.top, m_pictureDc,
               overlap.left - sprite.rect.left, overlap.top - sprite.rect.top, SRCCOPY);
        SelectObject(m_pictureDc, pictureDefault);
    }
}

bool PaintedSprites::unread(const RECT &area) const
{
    // Wine hands the X server the window's pixels as shared memory, which the server reads
    // when it gets round to the request rather than when it was sent. Drawn over meanwhile, a
    // piece sent for one drop could show another's new place while its old one still shows.
    // Drawing elsewhere changes nothing that the server has yet to read.
    RECT overlap;
    return std::any_of(m_unread.begin(), m_unread.end(),
                       [&](const RECT &piece) { return IntersectRect(&overlap, &piece, &area); });
}

void PaintedSprites::awaitScreen()
{
    // Reading from the screen waits until the server has taken everything sent before. On
    // Windows the read would wait for the compositor instead, for nothing.
    if (m_screenDc)
        GetPixel(m_screenDc, 0, 0);
    m_unread.clear();
}

HDC PaintedSprites::bufferFor(HDC target, SIZE size)
{
    if (size.cx <= m_bufferSize.cx && size.cy <= m_bufferSize.cy)
        return m_bufferDc;
    // Grows to the largest changed area, which is a drop or two in size.
    const SIZE grown {std::max(size.cx, m_bufferSize.cx), std::max(size.cy, m_bufferSize.cy)};
    const HBITMAP buffer = CreateCompatibleBitmap(target, grown.cx, grown.cy);
    const HGDIOBJ previous = SelectObject(m_bufferDc, buffer);
    if (m_buffer)
        DeleteObject(m_buffer);
    else
        m_bufferDefault = previous;
    m_buffer = buffer;
    m_bufferSize = grown;
    return m_bufferDc;
}
