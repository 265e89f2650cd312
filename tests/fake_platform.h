#pragma once

#include "desktop_area.h"
#include "drop_field.h"
#include "host_window.h"
#include "platform.h"
#include "posix_files.h"
#include "qt_saver_view.h"
#include "qt_setup_view.h"
#include "qt_sprite_layer.h"

#include <QList>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <array>
#include <utility>
#include <string>

// Remembers what the sprites were told, for tests to read.
class RecordingSpriteLayer : public QtSpriteLayer
{
public:
    struct Sprite
    {
        QImage picture;
        QRect rect;
        bool visible = false;
    };

    using QtSpriteLayer::QtSpriteLayer;

    void place(int index, const Rect &rect, bool visible) override
    {
        sprites[index].rect = toQRect(rect);
        sprites[index].visible = visible;
        ++placements;
    }
    void resize(QSize newSize) override { size = newSize; }
    void expose(const QRegion &) override { }
    void commit() override { ++commits; }

    std::array<Sprite, DropField::DropTotal> sprites;
    QSize size;
    int placements = 0;
    int commits = 0;

protected:
    void setImage(int index, const QImage &picture) override { sprites[index].picture = picture; }
};

// A host window that tests resize and destroy by calling its handlers.
class FakeHostWindow : public HostWindow
{
public:
    FakeHostWindow(std::uintptr_t id, Size size)
        : m_id(id)
        , m_size(size)
    { }

    std::uintptr_t id() const override { return m_id; }
    Size size() const override { return m_size; }
    void onResized(std::function<void(Size)> handler) override { resized = std::move(handler); }
    void onDestroyed(std::function<void()> handler) override { destroyed = std::move(handler); }
    std::function<void(Size)> resized;
    std::function<void()> destroyed;

private:
    std::uintptr_t m_id;
    Size m_size;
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

// A platform that records every call instead of touching the window system. Its windows are
// the Qt front end's, so that the logic runs as it does in the program.
class FakePlatform : public Platform
{
public:
    struct Message
    {
        std::string title;
        std::string text;
        MessageIcon icon;
    };

    bool earlierInstanceRunning(const std::string &scope) override
    {
        serve("earlierInstanceRunning");
        instanceScopes.append(scope);
        return otherInstance;
    }
    std::string programDirectory() const override
    {
        serve("programDirectory");
        return directory;
    }
    char pathSeparator() const override
    {
        serve("pathSeparator");
        return '/';
    }
    // The program's own files, in the test's folder.
    FileRead readFile(const std::string &path,
                      const std::function<bool(std::string_view)> &take) const override
    {
        serve("readFile");
        return PosixFiles::read(path, take);
    }
    std::string replaceFile(const std::string &path, std::string_view bytes) override
    {
        serve("replaceFile");
        return PosixFiles::replace(path, bytes);
    }
    void showMessage(const std::string &title, const std::string &text, MessageIcon icon) override
    {
        serve("showMessage");
        messages.append({title, text, icon});
    }
    void printError(const std::string &text) override
    {
        serve("printError");
        errors.append(text);
    }
    void printForTerminal(const std::string &line) override
    {
        serve("printForTerminal");
        terminalLines.append(line);
    }
    // Returns, unlike the real one, so that the test goes on; whatever the program asks after
    // it fails the test.
    void endProcess(int status) override
    {
        serve("endProcess");
        endedWith.append(status);
    }
    void onTerminationRequest(std::function<void()> handler) override
    {
        serve("onTerminationRequest");
        terminationHandler = std::move(handler);
    }

    Point pointerPosition() const override
    {
        serve("pointerPosition");
        return pointer;
    }
    void setPointerPosition(Point position) override
    {
        serve("setPointerPosition");
        pointer = position;
        pointerMoves.append(position);
    }
    void setWaitPointer(bool waiting) override
    {
        serve("setWaitPointer");
        waitPointerChanges.append(waiting);
    }
    TwipsPerPixel twipsPerPixel() const override
    {
        serve("twipsPerPixel");
        return scale;
    }

    std::unique_ptr<HostWindow> openHostWindow(std::uintptr_t id) override
    {
        serve("openHostWindow");
        if (id != hostId)
            return nullptr;
        auto made = std::make_unique<FakeHostWindow>(id, hostSize);
        host = made.get();
        return made;
    }
    std::unique_ptr<SaverView> createSaverView(Form1 &form1) override
    {
        serve("createSaverView");
        auto made = std::make_unique<QtSaverView>(
                form1,
                [this](QWindow &window, const HostWindow *host) {
                    std::unique_ptr<RecordingSpriteLayer> made;
                    if (host && !hostDrawable)
                        return made;
                    made = std::make_unique<RecordingSpriteLayer>(window);
                    layer = made.get();
                    layerHost = host;
                    return made;
                },
                openDesktopArea());
        saverView = made.get();
        return made;
    }

    std::unique_ptr<SetupView> createSetupView(frmConfig &dialog) override
    {
        serve("createSetupView");
        auto made = std::make_unique<QtSetupView>(dialog, scale, [this](QWindow &window) {
            dialogFrames.append({&window, window.isVisible()});
        });
        setupView = made.get();
        return made;
    }

    // A service asked for after the process has ended.
    void serve(const char *service) const
    {
        if (!endedWith.isEmpty())
            QTest::qFail(
                    qPrintable(QStringLiteral("%1 after endProcess").arg(QLatin1String(service))),
                    __FILE__, __LINE__);
    }

    std::unique_ptr<DesktopArea> openDesktopArea()
    {
        if (desktopSize.isEmpty())
            return nullptr;
        auto made = std::make_unique<FakeDesktopArea>(desktopSize);
        desktop = made.get();
        return made;
    }

    std::uintptr_t hostId = 0;
    Size hostSize;
    bool hostDrawable = true;
    bool otherInstance = false;
    // A folder of its own, so that no test reads a settings file it did not write.
    QTemporaryDir programFolder;
    std::string directory = programFolder.path().toStdString();
    TwipsPerPixel scale;
    // Empty: no desktop beyond the monitors.
    QSize desktopSize;
    Point pointer;

    QList<Message> messages;
    QList<std::string> instanceScopes;
    QList<std::string> errors;
    QList<std::string> terminalLines;
    FakeHostWindow *host = nullptr;
    FakeDesktopArea *desktop = nullptr;
    QList<int> endedWith;
    QList<Point> pointerMoves;
    QList<bool> waitPointerChanges;
    QtSaverView *saverView = nullptr;
    QtSetupView *setupView = nullptr;
    RecordingSpriteLayer *layer = nullptr;
    const HostWindow *layerHost = nullptr;
    // Each window asked for a dialog frame, and whether it was showing then.
    QList<std::pair<QWindow *, bool>> dialogFrames;
    std::function<void()> terminationHandler;
};
