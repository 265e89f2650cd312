#include "qt_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Enough to take a long line in few reads.
constexpr qint64 ReadPieceSize = 64 * 1024;

// What stands in the settings file's place, as reading and saving both see it: only a regular
// file, or a link to one, is a settings file. Nothing, or a link that leads nowhere, is none
// yet; anything else is none and takes no save either.
struct Place
{
    enum class Holds { Nothing, DanglingLink, File, SomethingElse };
    Holds holds = Holds::Nothing;
    // For SomethingElse: why no save may go there.
    QString whyNoFile;
};

QString describe(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return QStringLiteral("a folder");
    case fs::file_type::character:
    case fs::file_type::block:
        return QStringLiteral("a device");
    case fs::file_type::fifo:
        return QStringLiteral("a pipe");
    case fs::file_type::socket:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("something other than a file");
    }
}

Place inspect(const QString &path)
{
    const fs::path where(path.toStdU16String());
    std::error_code error;
    const fs::file_status itself = fs::symlink_status(where, error);
    if (itself.type() == fs::file_type::not_found)
        return {};
    if (error)
        return {Place::Holds::SomethingElse, QString::fromStdString(error.message())};
    if (fs::is_regular_file(itself))
        return {Place::Holds::File, {}};
    if (!fs::is_symlink(itself))
        return {Place::Holds::SomethingElse,
                QStringLiteral("it is %1, not a file").arg(describe(itself.type()))};

    const fs::file_status target = fs::status(where, error);
    if (target.type() == fs::file_type::not_found)
        return {Place::Holds::DanglingLink, {}};
    if (error)
        return {Place::Holds::SomethingElse, QString::fromStdString(error.message())};
    if (fs::is_regular_file(target))
        return {Place::Holds::File, {}};
    return {Place::Holds::SomethingElse,
            QStringLiteral("it is a link to %1, not to a file").arg(describe(target.type()))};
}

// Writes all of it, unbuffered, so that every write reaches the system at once: QSaveFile's
// commit() would not notice a failing flush (QTBUG-75077), and a short write is retried so
// that the next one says why. Empty on success, else the reason.
QString writeAll(QFileDevice &file, const QByteArray &contents)
{
    for (qint64 written = 0; written < contents.size();) {
        const qint64 now = file.write(contents.constData() + written, contents.size() - written);
        if (now <= 0)
            return file.errorString();
        written += now;
    }
    return {};
}

// Writes a new file beside the old one and renames it over it, so that the file on disk is
// always either the whole old one or the whole new one. Where the folder takes no new file
// but the file takes writing, rewrites the file in place, as deleting and rewriting it would.
// QSaveFile's own fallback only covers a folder closed by permissions, not an immutable one.
// Empty on success, else the reason.
QString replaceFile(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString failure = writeAll(file, contents);
        if (!failure.isEmpty()) {
            file.cancelWriting();
            return failure;
        }
        return file.commit() ? QString() : file.errorString();
    }

    const QString failure = file.errorString();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty() || QFileInfo(QFileInfo(target).absolutePath()).isWritable())
        return failure;
    QFile inPlace(target);
    if (!inPlace.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate
                      | QIODevice::Unbuffered))
        return failure;
    const QString inPlaceFailure = writeAll(inPlace, contents);
    if (!inPlaceFailure.isEmpty())
        return inPlaceFailure;
    inPlace.close();
    return inPlace.error() == QFileDevice::NoError ? QString() : inPlace.errorString();
}

// Saves only into a regular file, so that no link can carry the save to a device or a pipe.
QString save(const QString &path, const QByteArray &contents)
{
    const Place place = inspect(path);
    if (place.holds == Place::Holds::SomethingElse)
        return place.whyNoFile;
    // Else the new file would go wherever the link points.
    if (QFile link(path); place.holds == Place::Holds::DanglingLink && !link.remove())
        return link.errorString();
    return replaceFile(path, contents);
}

} // namespace

FileRead QtFiles::read(const std::string &path, const std::function<bool(std::string_view)> &take)
{
    const QString name = QString::fromStdString(path);
    if (inspect(name).holds != Place::Holds::File)
        return FileRead::NoFile;
    QFile file(name);
    if (file.open(QIODevice::ReadOnly)) {
        for (;;) {
            const QByteArray piece = file.read(ReadPieceSize);
            if (piece.isEmpty() || !take({piece.constData(), std::size_t(piece.size())}))
                break;
        }
    }
    return file.error() == QFileDevice::NoError ? FileRead::Read : FileRead::Failed;
}

std::string QtFiles::replace(const std::string &path, std::string_view bytes)
{
    return save(QString::fromStdString(path), QByteArray(bytes.data(), qsizetype(bytes.size())))
            .toStdString();
}
