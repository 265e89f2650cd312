#include "settings_file.h"

#include "platform.h"
#include "program_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr std::int16_t DropCountWithoutFile = 10;

// Far more than any line this program writes; a longer line is never read in full, so a huge
// or binary file in the file's place costs next to nothing.
constexpr qint64 MaxLineLength = 4096;

QByteArray SettingsText(std::int16_t count)
{
    const QByteArray lines[] = {
            "[Velmora]",
            QByteArray::number(count),
            "",
            "I know that this is wasting",
            "valuable allocation space",
            "because of the way DOS messed up,",
            "but I am currently researching a",
            "way to record the number of drops.",
            "",
            "Thank you!",
    };
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

// The next line without its line end (CR LF or a lone LF), or nothing when it cannot be read
// or does not end within the bound.
std::optional<QByteArray> ReadLine(QFile &file)
{
    QByteArray line = file.readLine(MaxLineLength + 1);
    if (line.endsWith('\n')) {
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }
    if (file.atEnd() && file.error() == QFileDevice::NoError)
        return line;
    return std::nullopt;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number with blanks around it, rounded to the nearest whole number (halves away
// from zero) and saturated to 16 bits; an empty line is 0. Nothing when the text is no number.
// Worked on the digits rather than through a double, so no digit string can overflow or
// round twice.
std::optional<std::int16_t> ParseDropCount(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return 0;

    constexpr qint64 BeyondRange = 100000;
    qsizetype at = 0;
    const bool negative = text[at] == '-';
    if (negative || text[at] == '+')
        ++at;
    qint64 whole = 0;
    int digits = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at, ++digits)
        whole = std::min(whole * 10 + (text[at] - '0'), BeyondRange);
    bool roundsUp = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (at < text.size() && IsDigit(text[at]))
            roundsUp = text[at] >= '5';
        for (; at < text.size() && IsDigit(text[at]); ++at, ++digits) { }
    }
    if (at != text.size() || digits == 0)
        return std::nullopt;

    const qint64 magnitude = whole + (roundsUp ? 1 : 0);
    return std::int16_t(std::clamp<qint64>(negative ? -magnitude : magnitude,
                                           std::numeric_limits<std::int16_t>::min(),
                                           std::numeric_limits<std::int16_t>::max()));
}

// The wait pointer for as long as it lives.
class WaitPointer
{
public:
    explicit WaitPointer(Platform &platform)
        : m_platform(platform)
    {
        m_platform.setWaitPointer(true);
    }
    ~WaitPointer() { m_platform.setWaitPointer(false); }
    WaitPointer(const WaitPointer &) = delete;
    WaitPointer &operator=(const WaitPointer &) = delete;

private:
    Platform &m_platform;
};

// Writes a new file beside the old one and renames it over it, so that the file on disk is
// always either the whole old one or the whole new one. Empty on success, else the reason.
QString ReplaceFile(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    // Unbuffered, so that every write reaches the system at once: commit() would not notice a
    // failing flush (QTBUG-75077), and a short write is retried so that the next one says why.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qint64 written = 0; written < contents.size();) {
        const qint64 now = file.write(contents.constData() + written, contents.size() - written);
        if (now <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        written += now;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

QString SettingsFilePath(const Platform &platform)
{
    QString path = QString::fromStdString(platform.programDirectory());
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path + QStringLiteral("velmora.ini");
}

void ReadSettings(ProgramState &state, const Platform &platform)
{
    const QString path = SettingsFilePath(platform);
    // Only a regular file counts: a directory or a pipe in its place is no settings file.
    if (!QFileInfo(path).isFile()) {
        state.DropCount = DropCountWithoutFile;
        return;
    }

    // A file that cannot be opened, or a line that cannot be read, leaves line 2 empty.
    QByteArray secondLine;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && ReadLine(file))
        secondLine = ReadLine(file).value_or(QByteArray());
    state.DropCount = ParseDropCount(secondLine).value_or(DropCountWithoutFile);
}

bool SaveSettings(std::int16_t count, Platform &platform)
{
    const QString path = SettingsFilePath(platform);
    QString failure;
    {
        WaitPointer wait(platform);
        failure = ReplaceFile(path, SettingsText(count));
    }
    if (failure.isEmpty())
        return true;
    platform.showMessage("Velmora",
                         QStringLiteral("The settings could not be saved to %1: %2.")
                                 .arg(QDir::toNativeSeparators(path), failure)
                                 .toStdString(),
                         MessageIcon::Warning);
    return false;
}
