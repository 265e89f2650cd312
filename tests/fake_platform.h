#pragma once

#include "platform.h"
#include "sprite_layer.h"

#include <QList>
#include <QRect>
#include <QString>

#include <array>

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
    bool earlierInstanceRunning() override { return otherInstance; }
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

    QSizeF twipsPerPixel() const override { return scale; }
    std::unique_ptr<SpriteLayer> createSpriteLayer(QWindow &) override
    {
        auto made = std::make_unique<RecordingSpriteLayer>();
        layer = made.get();
        return made;
    }

    QString arguments;
    bool otherInstance = false;
    QString directory;
    QSizeF scale{15.0, 15.0};
    QPoint pointer;

    QList<Message> messages;
    QList<int> endedWith;
    QList<QPoint> pointerMoves;
    QList<bool> waitPointerChanges;
    RecordingSpriteLayer *layer = nullptr;
    std::function<void()> terminationHandler;
};
