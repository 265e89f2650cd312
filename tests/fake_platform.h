#pragma once

#include "desktop_area.h"
#include "host_window.h"
#include "platform.h"
#include "sprite_layer.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QWindow>

#include <array>
#include <utility>

// Remembers what the sprites were told, for tests to read.
class RecordingSpriteLayer : public SpriteLayer
{
public:
    struct Sprite
    {
        QImage picture;
        QRect rect;
        bool visible = false;
    };

    void setPicture(int index, const QImage &picture) override { sprites[index].picture = picture; }
    void place(int index, const QRect &rect, bool visible) override
    {
        sprites[index].rect = rect;
        sprites[index].visible = visible;
        ++placements;
    }
    void resize(QSize newSize) override { size = newSize; }
    void expose(const QRegion &) override { }
    void commit() override { ++commits; }

    std::array<Sprite, SpriteCount> sprites;
    QSize size;
    int placements = 0;
    int commits = 0;
};

// A host window that tests resize and destroy by calling its handlers.
class FakeHostWindow : public HostWindow
{
public:
    FakeHostWindow(quintptr id, QSize size)
        : m_id(id)
        , m_size(size)
    { }

    quintptr id() const override { return m_id; }
    QSize size() const override { return m_size; }
    void onResized(std::function<void(QSize)> handler) override { resized = std::move(handler); }
    void onDestroyed(std::function<void()> handler) override { destroyed = std::move(handler); }
    std::function<void(QSize)> resized;
    std::function<void()> destroyed;

private:
    quintptr m_id;
    QSize m_size;
};

// A desktop whose size tests set, and whose resizing they announce by calling its handler.
class FakeDesktopArea : public DesktopArea
{
public:
    explicit FakeDesktopArea(QSize &size)
        : m_size(size)
    { }

    QSize size() const override { return m_size; }
    void onResized(std::function<void()> handler) override { resized = std::move(handler); }

    std::function<void()> resized;

private:
    QSize &m_size;
};

// A platform that records every call instead of touching the window system.
class FakePlatform : public Platform
{
public:
    struct Message
    {
        QString title;
        QString text;
        MessageIcon icon;
    };

    QString argumentText() const override { return arguments; }
    bool earlierInstanceRunning(const QString &scope) override
    {
        instanceScopes.append(scope);
        return otherInstance;
    }
    QString programDirectory() const override { return directory; }
    void showMessage(const QString &title, const QString &text, MessageIcon icon) override
    {
        messages.append({title, text, icon});
    }
    void endProcess(int status) override { endedWith.append(status); }
    void onTerminationRequest(std::function<void()> handler) override
    {
        terminationHandler = std::move(handler);
    }

    QPoint pointerPosition() const override { return pointer; }
    void setPointerPosition(QPoint position) override
    {
        pointer = position;
        pointerMoves.append(position);
    }
    void setWaitPointer(bool waiting) override { waitPointerChanges.append(waiting); }

    QString hostWindowText() const override { return hostText; }
    std::unique_ptr<HostWindow> openHostWindow(quintptr id) override
    {
        if (id != hostId)
            return nullptr;
        auto made = std::make_unique<FakeHostWindow>(id, hostSize);
        host = made.get();
        return made;
    }
    void printError(const QString &text) override { errors.append(text); }
    void printForTerminal(const QString &line) override { terminalLines.append(line); }

    std::unique_ptr<DesktopArea> openDesktopArea() override
    {
        if (desktopSize.isEmpty())
            return nullptr;
        auto made = std::make_unique<FakeDesktopArea>(desktopSize);
        desktop = made.get();
        return made;
    }
    QSizeF twipsPerPixel() const override { return scale; }
    std::unique_ptr<SpriteLayer> createSpriteLayer(QWindow &, const HostWindow *host) override
    {
        if (host && !hostDrawable)
            return nullptr;
        auto made = std::make_unique<RecordingSpriteLayer>();
        layer = made.get();
        layerHost = host;
        return made;
    }
    void setDialogFrame(QWindow &window) override
    {
        dialogFrames.append({&window, window.isVisible()});
    }

    QString arguments;
    QString hostText;
    quintptr hostId = 0;
    QSize hostSize;
    bool hostDrawable = true;
    bool otherInstance = false;
    // A folder of its own, so that no test reads a settings file it did not write.
    QTemporaryDir programFolder;
    QString directory = programFolder.path();
    QSizeF scale {15.0, 15.0};
    // Empty: no desktop beyond the monitors.
    QSize desktopSize;
    QPoint pointer;

    QList<Message> messages;
    QList<QString> instanceScopes;
    QList<QString> errors;
    QList<QString> terminalLines;
    FakeHostWindow *host = nullptr;
    FakeDesktopArea *desktop = nullptr;
    QList<int> endedWith;
    QList<QPoint> pointerMoves;
    QList<bool> waitPointerChanges;
    RecordingSpriteLayer *layer = nullptr;
    const HostWindow *layerHost = nullptr;
    // Each window asked for a dialog frame, and whether it was showing then.
    QList<std::pair<QWindow *, bool>> dialogFrames;
    std::function<void()> terminationHandler;
};
