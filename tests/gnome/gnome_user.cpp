/*
 * Plays the user's pointer and keyboard through D-Bus calls to a Mutter remote-desktop session.
 * The constructor creates and starts the session, the destructor stops it, and every input in
 * between goes through call(), which blocks for the reply. Methods that send input finish with
 * settle(), one round trip through the shell after the last event. A step that fails ends the
 * sequence and leaves its reason in m_error, which a later success does not clear.
 */
#include "gnome_user.h"

#include "deadlines.h"
#include "headless_gnome.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

const QString Service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString SessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// A move whose end lies beyond every monitor leaves the pointer on its monitor: the way to the top
// left goes left first, in steps narrower than any monitor, then up.
constexpr int Step = 500;
// Ten steps of 500 cover 5000 pixels in each direction, which bounds the layouts whose top left
// moveTo() is sure to reach.
constexpr int StepsAcross = 10;

// Modifiers become their left-hand keys. The comparison is case-sensitive, and any other part
// passes through as it stands.
QString keysymName(const QString &part)
{
    if (part == QStringLiteral("alt"))
        return QStringLiteral("Alt_L");
    if (part == QStringLiteral("ctrl"))
        return QStringLiteral("Control_L");
    if (part == QStringLiteral("shift"))
        return QStringLiteral("Shift_L");
    if (part == QStringLiteral("super"))
        return QStringLiteral("Super_L");
    return part;
}

} // namespace

GnomeUser::GnomeUser(HeadlessGnome &gnome)
    : m_gnome(gnome)
{
    const QDBusMessage reply = gnome.sessionBus().call(
            QDBusMessage::createMethodCall(Service,
                                           QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                           Service, QStringLiteral("CreateSession")),
            QDBus::Block, SoonMilliseconds);
    // The empty check protects first() below. On this path m_session stays empty, so the
    // destructor sends nothing.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_error = QStringLiteral("no remote-desktop session: ") + reply.errorMessage();
        return;
    }
    m_session = reply.arguments().first().value<QDBusObjectPath>().path();
    // The first key and move only bring the devices to the seat.
    m_ready = call(QStringLiteral("Start"), {}) && pressKeys({QStringLiteral("Shift_L")})
            && moveBy({1, 1});
}

GnomeUser::~GnomeUser()
{
    // Tests the path rather than m_ready, as a session that was created but failed to start or
    // take its first input still has to be stopped.
    if (!m_session.isEmpty())
        call(QStringLiteral("Stop"), {});
}

bool GnomeUser::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message
            = QDBusMessage::createMethodCall(Service, m_session, SessionInterface, method);
    // Each QVariant's C++ type decides its D-Bus type (int, uint, double and bool all differ),
    // hence the double() casts and 0u literals in the callers.
    message.setArguments(arguments);
    const QDBusMessage reply = m_gnome.sessionBus().call(message, QDBus::Block, SoonMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    m_error = method + QStringLiteral(": ") + reply.errorMessage();
    return false;
}

bool GnomeUser::settle()
{
    // The input goes through the shell's input thread to its main loop, which as a rule runs
    // this call after it, though not always: a place is waited for as such.
    if (m_gnome.evaluate(QStringLiteral("0")))
        return true;
    m_error = m_gnome.errorString();
    return false;
}

bool GnomeUser::moveBy(QPoint distance)
{
    return call(QStringLiteral("NotifyPointerMotionRelative"),
                {double(distance.x()), double(distance.y())})
            && settle();
}

bool GnomeUser::moveTo(QPoint place)
{
    for (const QPoint step : {QPoint(-Step, 0), QPoint(0, -Step)}) {
        // The count is fixed, so the start need not be known: from x = 1500 three steps reach 0
        // and the other seven change nothing.
        for (int count = 0; count < StepsAcross; ++count) {
            if (!call(QStringLiteral("NotifyPointerMotionRelative"),
                      {double(step.x()), double(step.y())}))
                return false;
        }
    }
    // With the pointer at the layout's top left, the remaining way is a plain difference: (1100,
    // 300) in a layout starting at (0, 0) is a move by (1100, 300).
    if (!moveBy(place - m_gnome.layout().topLeft()))
        return false;
    // The shell may have read the moves without having moved the pointer yet.
    if (QTest::qWaitFor([&] { return pointer() == place; }, SoonMilliseconds))
        return true;
    // Each pointer() asks the shell anew, so this tells where the pointer is now, not where the
    // last check saw it.
    m_error = QStringLiteral("the pointer went to (%1, %2), not (%3, %4)")
                      .arg(pointer().x())
                      .arg(pointer().y())
                      .arg(place.x())
                      .arg(place.y());
    return false;
}

bool GnomeUser::press(int button)
{
    return call(QStringLiteral("NotifyPointerButton"), {button, true}) && settle();
}

bool GnomeUser::release(int button)
{
    return call(QStringLiteral("NotifyPointerButton"), {button, false}) && settle();
}

bool GnomeUser::click(int button)
{
    return press(button) && release(button);
}

// An axis with zero steps is not sent; one settle() covers both.
bool GnomeUser::turnWheel(QPoint steps)
{
    // The shell's axes: 0 down, 1 across.
    return (steps.y() == 0 || call(QStringLiteral("NotifyPointerAxisDiscrete"), {0u, steps.y()}))
            && (steps.x() == 0
                || call(QStringLiteral("NotifyPointerAxisDiscrete"), {1u, steps.x()}))
            && settle();
}

std::optional<std::vector<quint32>> GnomeUser::keysymsOf(const QString &chord)
{
    std::vector<quint32> keysyms;
    // The plus sign only separates: "ctrl++" yields empty parts and fails, so that key has to be
    // written by its keysym name, "plus".
    for (const QString &part : chord.split(u'+')) {
        const QByteArray name = keysymName(part).toLatin1();
        // Exact case goes first because "a" and "A" are different keysyms; the second try lets
        // "escape" find Escape.
        xkb_keysym_t keysym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_NO_FLAGS);
        if (keysym == XKB_KEY_NoSymbol)
            keysym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (keysym == XKB_KEY_NoSymbol) {
            m_error = QStringLiteral("no key %1").arg(part);
            return std::nullopt;
        }
        keysyms.push_back(keysym);
    }
    return keysyms;
}

bool GnomeUser::holdKeys(const QString &chord)
{
    const auto keysyms = keysymsOf(chord);
    if (!keysyms)
        return false;
    // Keys go down in the order written, so in "ctrl+t" the modifier is already held when t
    // arrives.
    for (const quint32 keysym : *keysyms) {
        if (!call(QStringLiteral("NotifyKeyboardKeysym"), {keysym, true}))
            return false;
    }
    return settle();
}

bool GnomeUser::releaseKeys(const QString &chord)
{
    // The chord is looked up again, as nothing records which keys are held; the caller passes the
    // one given to holdKeys().
    const auto keysyms = keysymsOf(chord);
    if (!keysyms)
        return false;
    for (auto keysym = keysyms->rbegin(); keysym != keysyms->rend(); ++keysym) {
        if (!call(QStringLiteral("NotifyKeyboardKeysym"), {*keysym, false}))
            return false;
    }
    return settle();
}

bool GnomeUser::pressKeys(const QStringList &chords)
{
    // Each chord is fully released before the next, and the first failure skips the rest. An empty
    // list succeeds.
    return std::all_of(chords.begin(), chords.end(), [this](const QString &chord) {
        return holdKeys(chord) && releaseKeys(chord);
    });
}

QPoint GnomeUser::pointer() const
{
    const auto at = m_gnome.evaluate(QStringLiteral("global.get_pointer().slice(0, 2)"));
    const QJsonArray xy = at ? QJsonDocument::fromJson(at->toUtf8()).array() : QJsonArray();
    // A failed query or an unexpected answer gives (-1, -1), so moveTo() simply keeps polling
    // until its deadline.
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
}
