#pragma once

#include "drop_field.h"
#include "host_window.h"
#include "platform.h"
#include "posix_files.h"
#include "qt_setup_view.h"
#include "saver_view.h"
#include "saver_window.h"
#include "sprite_layer.h"

#include <QCoreApplication>
#include <QList>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <array>
#include <utility>
#include <string>

// Remembers what the sprites were told, for tests to read.
class RecordingSpriteLayer : public SpriteLayer
{
public:
    struct Sprite
    {
        // The size the picture was stretched to; null until the sprite has one.
        QSize picture {0, 0};
        QRect rect;
        bool visible = false;
    };

    void setPicture(int index, Size size) override
    {
        sprites[index].picture = QSize(size.width, size.height);
    }
    void place(int index, const Rect &rect, bool visible) override
    {
        sprites[index].rect = QRect(rect.left, rect.top, rect.width, rect.height);
        sprites[index].visible = visible;
        ++placements;
    }
    void commit() override { ++commits; }

    std::array<Sprite, DropField::DropTotal> sprites;
    QSize size;
    int placements = 0;
    int commits = 0;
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

// Form1's window as a test drives it: it is shown or hidden, its timer runs on Qt's event loop,
// and the test plays the window system, which exposes it and sends it clicks and moves.
class FakeSaverView : public SaverView
{
public:
    FakeSaverView(Form1 &form1, Size size, bool hostDrawable)
        : size(size)
        , m_form1(form1)
        , m_hostDrawable(hostDrawable)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_form1.timerTick(); });
        m_timer.setTimerType(Qt::PreciseTimer);
    }

    void show() override
    {
        visible = true;
        if (!layer)
            layer = std::make_unique<RecordingSpriteLayer>();
    }
    void hide() override { visible = false; }
    Size sizeInPixels() const override { return size; }
    void grabKeyboard() override { ++keyboardGrabs; }
    void startTimer(int milliseconds) override
    {
        timerStarts.append(milliseconds);
        m_timer.start(milliseconds);
    }
    void stopTimer() override { m_timer.stop(); }
    bool timerActive() const override { return m_timer.isActive(); }
    SpriteLayer &sprites() override { return *layer; }
    void processPendingEvents() override { QCoreApplication::processEvents(); }
    bool embedInto(HostWindow &host) override
    {
        if (!m_hostDrawable)
            return false;
        layerHost = &host;
        size = host.size();
        layer = std::make_unique<RecordingSpriteLayer>();
        host.onResized([this](Size resized) {
            size = resized;
            layer->size = QSize(resized.width, resized.height);
        });
        return true;
    }

    // The window system's part: the first exposure of a shown window activates it.
    bool expose()
    {
        if (!visible)
            return false;
        if (!m_exposed) {
            m_exposed = true;
            m_form1.activate();
        }
        return true;
    }
    void press(Point position) { m_form1.mouseDown(position); }
    void move(Point position) { m_form1.mouseMove(position); }
    // The screens or their scale changed, and the window now covers size.
    void changeDisplay(Size newSize)
    {
        size = newSize;
        m_form1.displayChanged();
    }

    bool visible = false;
    int keyboardGrabs = 0;
    // The period of each start of the timer.
    QList<int> timerStarts;
    Size size;
    std::unique_ptr<RecordingSpriteLayer> layer;
    const HostWindow *layerHost = nullptr;

private:
    Form1 &m_form1;
    bool m_hostDrawable;
    QTimer m_timer;
    bool m_exposed = false;
};

// A platform that records every call instead of touching the window system. Its setup dialog
// is the Qt module's, so that the logic runs as it does in the program.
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
        terminationRoutedAtClaim = static_cast<bool>(terminationHandler);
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
        auto made = std::make_unique<FakeSaverView>(form1, screenSize, hostDrawable);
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

    std::uintptr_t hostId = 0;
    Size hostSize;
    bool hostDrawable = true;
    bool otherInstance = false;
    // A folder of its own, so that no test reads a settings file it did not write.
    QTemporaryDir programFolder;
    std::string directory = programFolder.path().toStdString();
    TwipsPerPixel scale;
    Size screenSize {640, 480};
    Point pointer;

    QList<Message> messages;
    QList<std::string> instanceScopes;
    QList<std::string> errors;
    QList<std::string> terminalLines;
    FakeHostWindow *host = nullptr;
    QList<int> endedWith;
    QList<Point> pointerMoves;
    QList<bool> waitPointerChanges;
    FakeSaverView *saverView = nullptr;
    QtSetupView *setupView = nullptr;
    // Each window asked for a dialog frame, and whether it was showing then.
    QList<std::pair<QWindow *, bool>> dialogFrames;
    std::function<void()> terminationHandler;
    // Whether the handler was in place when the instance claim was made.
    bool terminationRoutedAtClaim = false;
};
