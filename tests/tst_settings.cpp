/*
 * Checks how the drop count is read from and saved to velmora.ini, with real files in temporary
 * folders and a fake platform that records messages and wait pointer changes. Folder owns the
 * directory, points the platform at it and inspects the result without the program's help. A data
 * slot lays out rows; its partner prepares the file, calls ReadSettings or SaveSettings and
 * compares bytes, entries and records. Saves that need a size limit or another user run in a
 * forked child, which reports through a pipe. ReadOnly closes a place to writing and must end
 * before its Folder does.
 */
#include "drop_count_reader.h"
#include "fake_platform.h"
#include "settings_file_text.h"
#include "program.h"
#include "settings_file.h"
#include "special_files.h"
#include "start_up.h"
#include "test_user.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The extra line tells an untouched file from a rewritten one: no save produces it, so finding it
// again proves that the old bytes survived.
const QByteArray OldFile = SettingsFileText("12") + "a line the program never wrote\r\n";

// A directory, a character device, a pipe, a socket or a settings file holding 7.
bool make(const QByteArray &path, const QString &kind)
{
    // Kinds other than "file" go to makeSpecialFile under the same name, so the strings in the
    // data rows must be ones it knows.
    if (kind != u"file")
        return makeSpecialFile(path, kind);
    const QByteArray contents("[Velmora]\r\n7\r\n");
    // QFile buffers what it is given; the bytes reach the disk when the destructor closes the file
    // on return.
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A program directory of its own, with the fake platform pointing at it.
struct Folder
{
    // The platform gets the path with the system's own separators, as the expected messages spell
    // it too.
    Folder() { platform.directory = QDir::toNativeSeparators(dir.path()).toStdString(); }
    // In a place of the template's, as "/tmp/velmora-XXXXXX", which another user can reach.
    explicit Folder(const QString &pathTemplate)
        : dir(pathTemplate)
    {
        platform.directory = QDir::toNativeSeparators(dir.path()).toStdString();
    }

    QString filePath() const { return dir.filePath(QStringLiteral("velmora.ini")); }
    bool write(const QByteArray &contents) const
    {
        QFile file(filePath());
        // WriteOnly without Append empties an existing file first, so the file holds exactly these
        // bytes afterwards.
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }
    QByteArray contents() const
    {
        QFile file(filePath());
        // A missing or unreadable file gives the same empty array as an empty one, so compare with
        // expected bytes that are not empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Everything in the folder, links that lead nowhere and devices too, so that a left-over
    // temporary file shows.
    QStringList entries() const
    {
        // The list comes sorted by name, so two snapshots of an unchanged folder compare equal.
        return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::int16_t read() const { return ReadSettings(platform); }
    // Puts a thing of that kind in the file's place; a link's target is "target" beside it.
    bool place(const QString &kind) const
    {
        const QByteArray path = QFile::encodeName(filePath());
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("target")));
        // The target is deliberately not created, which is what makes the link dangle.
        if (kind == u"dangling symlink")
            return symlink(target.constData(), path.constData()) == 0;
        const QString link = QStringLiteral("symlink to a ");
        // What follows the prefix names the target's kind: "symlink to a pipe" makes a pipe called
        // "target" and then links velmora.ini to it.
        if (kind.startsWith(link))
            return make(target, kind.mid(link.size()))
                    && symlink(target.constData(), path.constData()) == 0;
        return make(path, kind);
    }
    // What each entry is and where each link leads, so that a refused save shows it changed
    // nothing.
    QStringList census() const
    {
        namespace fs = std::filesystem;
        QStringList found;
        for (const QString &name : entries()) {
            const fs::path path(QFile::encodeName(dir.filePath(name)).toStdString());
            // symlink_status looks at the link itself, where status would follow it and report the
            // target's type. The type number is merely compared with another census of the same
            // run, so its value does not matter.
            const fs::file_status status = fs::symlink_status(path);
            QString line = name + QStringLiteral(": type %1").arg(int(status.type()));
            if (fs::is_symlink(status))
                line += QStringLiteral(" to ") + QString::fromStdString(fs::read_symlink(path));
            found << line;
        }
        return found;
    }

    // The destructor removes the directory with all it holds, so whatever closed it to writing has
    // to be undone by then.
    QTemporaryDir dir;
    FakePlatform platform;
};

// Makes a folder refuse new files, or a file refuse writing, for as long as it lives.
// Permissions do not stop root, so there the place is made immutable instead, where the file
// system allows it; an immutable folder still lets root write the files in it.
class ReadOnly
{
public:
    explicit ReadOnly(const QString &path)
        : m_path(path)
        , m_isFolder(QFileInfo(path).isDir())
    {
        // Dropping the write permission is enough for an ordinary user. The probe that follows
        // finds out whether it worked, and chattr is tried just when writing still succeeds.
        QFile::setPermissions(m_path, readOnly());
        if (acceptsWriting())
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {"+i", m_path}) == 0;
    }
    ~ReadOnly()
    {
        // The immutable flag has to go first, as the system refuses a change of permissions while
        // it is set. The owner's write permission then comes back so that the temporary folder can
        // be removed.
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {"-i", m_path});
        QFile::setPermissions(m_path, readOnly() | QFile::WriteOwner);
    }
    // A copy would lift the protection when the first of the two ends, while the other still
    // counts on it.
    ReadOnly(const ReadOnly &) = delete;
    ReadOnly &operator=(const ReadOnly &) = delete;

    // Tries a real write instead of reading permission bits, because root passes those. Tests call
    // it after construction and skip when the place could not be closed.
    bool acceptsWriting() const
    {
        // Append keeps the probe from emptying the file, which WriteOnly alone would do.
        if (!m_isFolder)
            return QFile(m_path).open(QIODevice::WriteOnly | QIODevice::Append);
        // NewOnly makes the open fail if the name exists, so the probe cannot harm a file already
        // there. It is removed at once, since the tests compare the folder's entries.
        QFile probe(m_path + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        probe.remove();
        return true;
    }

private:
    QFile::Permissions readOnly() const
    {
        // A folder keeps its execute permission, without which the files in it could not be
        // reached by path at all.
        return m_isFolder ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner;
    }

    QString m_path;
    // Settled once, before any permission changes; it picks both the probe and the permissions to
    // set.
    bool m_isFolder;
    // True just when chattr reported success, so the destructor does not clear a flag that was
    // never set here.
    bool m_immutable = false;
};

// The count when the reader takes the bytes a piece of that size at a time.
std::int16_t ReadInPieces(const QByteArray &bytes, qsizetype pieceSize)
{
    DropCountReader reader;
    // The piece size must be positive unless there are no bytes: with empty input the loop does
    // not run, so a size of 0 does no harm then.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        // The last piece may be shorter: 10 bytes in pieces of 4 are handed over as 4, 4 and 2.
        const qsizetype size = std::min(pieceSize, bytes.size() - at);
        // A false from take ends the feeding early; the count is then asked for as usual.
        if (!reader.take({bytes.constData() + at, std::size_t(size)}))
            break;
    }
    return reader.dropCount();
}

// What a save did, in one shape for saves in this process and in a child. The defaults describe a
// child that sent nothing: not reported, and saved set to true, so that a lost report cannot pass
// for the failure a test expects.
struct SaveOutcome
{
    bool reported = false;
    bool saved = true;
    QList<FakePlatform::Message> messages;
    QList<bool> waitPointerChanges;
};

// Saves in a child process that `prepare` has changed first, so that the change (a limit, another
// user) cannot touch the test runner.
SaveOutcome SaveInAChild(std::int16_t count, FakePlatform &platform,
                         const std::function<bool()> &prepare)
{
    int channel[2];
    if (pipe(channel) != 0)
        qFatal("pipe failed");
    // The child works on a copy of the memory. What the save records in its platform does not show
    // in the parent's object, hence the report.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Exit status 1 stands for a failed preparation as well as a failed report; the parent
        // then returns an outcome that is not reported.
        if (!prepare())
            _exit(1);
        const bool saved = SaveSettings(count, platform);
        // The report is built in memory first: the result, the pointer changes, the number of
        // messages, then title, text and icon of each. The parent reads it in this same order, so
        // change both sides together.
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        out << saved << platform.waitPointerChanges << qsizetype(platform.messages.size());
        for (const FakePlatform::Message &message : platform.messages)
            out << QString::fromStdString(message.title) << QString::fromStdString(message.text)
                << int(message.icon);
        // A write to a pipe may take just a part of the bytes, so the loop goes on from where the
        // last one stopped. The file size limit of a full disk case does not apply to pipes.
        for (qsizetype sent = 0; sent < report.size();) {
            const ssize_t written
                    = ::write(channel[1], report.constData() + sent, size_t(report.size() - sent));
            if (written <= 0)
                _exit(1);
            sent += written;
        }
        // No destructors: they would remove the parent's temporary folder.
        _exit(0);
    }
    // The parent has to close its copy of the writing end. Otherwise the pipe would never report
    // its end and the loop below would wait forever.
    close(channel[1]);
    QByteArray report;
    char buffer[4096];
    // Reads until the child has closed its end, which its exit does at the latest.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, got);
    close(channel[0]);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe could not exit, and both
    // processes would wait for each other.
    waitpid(child, &status, 0);

    SaveOutcome outcome;
    // A child ended by a signal has no exit status, so that is asked first. Status 0 means the
    // whole report was written, since the failure paths leave with 1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        qWarning("The saving child ended with status %d", status);
        return outcome;
    }
    outcome.reported = true;
    QDataStream in(report);
    qsizetype messages = 0;
    in >> outcome.saved >> outcome.waitPointerChanges >> messages;
    for (qsizetype i = 0; i < messages; ++i) {
        QString title, text;
        int icon = 0;
        in >> title >> text >> icon;
        // The icon travels as an int and is turned back into the enumeration here.
        outcome.messages.append({title.toStdString(), text.toStdString(), MessageIcon(icon)});
    }
    return outcome;
}

// Saves as on a full disk: the child's files may not grow beyond a few bytes.
SaveOutcome SaveOnAFullDisk(std::int16_t count, FakePlatform &platform)
{
    return SaveInAChild(count, platform, [] {
        // Past the limit a write fails with EFBIG; the signal would end the child instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 16 bytes, so a file can grow that far and the write beyond
        // it fails. The limit ends with the child and needs no undoing.
        const rlimit limit {16, 16};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
}

} // namespace

// Qt Test calls a slot once for each row of its _data partner. The class has no fields: a test
// makes its own folder and platform, so no row depends on what another left behind.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void path_data();
    void path();
    void read_data();
    void read();
    void unreadableRest_data();
    void unreadableRest();
    void notAPlainFile_data();
    void notAPlainFile();
    void saveGoesOnlyIntoAFile_data();
    void saveGoesOnlyIntoAFile();
    void save_data();
    void save();
    void failure_data();
    void failure();
    void saveKeepsOwnerAndMode_data();
    void saveKeepsOwnerAndMode();
    void folderOfAnyName_data();
    void folderOfAnyName();
    void unknownFolderHasNoFile();
    void startUpShowsTheSavedNumberOfDrops();
};

void tst_Settings::path_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("expected");

    const QString separator = QDir::separator();
    QTest::newRow("folder") << "opt" + separator + "velmora"
                            << "opt" + separator + "velmora" + separator + "velmora.ini";
    // The root already ends in a separator, and no second one may be added: "/" gives
    // "/velmora.ini".
    QTest::newRow("root") << separator << separator + "velmora.ini";
    // An unknown folder must give an empty path, not a bare file name that would lead into the
    // current directory.
    QTest::newRow("unknown") << QString() << QString();
}

void tst_Settings::path()
{
    QFETCH(QString, directory);
    QFETCH(QString, expected);
    FakePlatform platform;
    platform.directory = directory.toStdString();
    QCOMPARE(QString::fromStdString(settingsFilePath(platform)), expected);
}

// Three outcomes recur in the rows. 10 stands for no file or a second line that is not a number, 0
// for a second line that is missing, blank or beyond the bound, and other numbers are rounded and
// held within 16 bits.
void tst_Settings::read_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("dropCount");

    QByteArray binary;
    for (int byte = 0; byte < 256; ++byte)
        binary += char(byte);

    QTest::newRow("no file") << false << QByteArray() << 10;
    QTest::newRow("empty file") << true << QByteArray() << 0;
    QTest::newRow("[Velmora] only") << true << QByteArray("[Velmora]\r\n") << 0;
    QTest::newRow("[Velmora] without line end") << true << QByteArray("[Velmora]") << 0;
    QTest::newRow("written by the program") << true << SettingsFileText("7") << 7;
    QTest::newRow(" 12 ") << true << QByteArray("[Velmora]\r\n 12 \r\n") << 12;
    QTest::newRow("tab and sign") << true << QByteArray("[Velmora]\r\n\t+12\r\n") << 12;
    QTest::newRow("12.4") << true << QByteArray("[Velmora]\r\n12.4\r\n") << 12;
    QTest::newRow("12.6") << true << QByteArray("[Velmora]\r\n12.6\r\n") << 13;
    // Halves round away from zero, here to 13 and in the next row to -13; rounding to the even
    // neighbour would give 12 and -12.
    QTest::newRow("12.5") << true << QByteArray("[Velmora]\r\n12.5\r\n") << 13;
    QTest::newRow("-12.5") << true << QByteArray("[Velmora]\r\n-12.5\r\n") << -13;
    // As a double this text is exactly 12.5 and would round to 13. The expected 12 needs a
    // decision made on the digits themselves.
    QTest::newRow("many nines after the point")
            << true << QByteArray("[Velmora]\r\n12.49999999999999999999\r\n") << 12;
    QTest::newRow("empty line 2") << true << QByteArray("[Velmora]\r\n\r\n5\r\n") << 0;
    QTest::newRow("blanks only") << true << QByteArray("[Velmora]\r\n   \r\n") << 0;
    QTest::newRow("abc") << true << QByteArray("[Velmora]\r\nabc\r\n") << 10;
    // Text after the number spoils the whole line: the result is the default 10, not the 12 in
    // front.
    QTest::newRow("number then text") << true << QByteArray("[Velmora]\r\n12 drops\r\n") << 10;
    QTest::newRow("sign alone") << true << QByteArray("[Velmora]\r\n-\r\n") << 10;
    // Numbers out of range stop at the nearest limit. Merely cutting 99999 down to 16 bits would
    // give -31073.
    QTest::newRow("99999") << true << QByteArray("[Velmora]\r\n99999\r\n") << 32767;
    QTest::newRow("-40000") << true << QByteArray("[Velmora]\r\n-40000\r\n") << -32768;
    // Rounding alone would give 32768, one too many for 16 bits, so the limit has to hold after
    // rounding as well.
    QTest::newRow("32767.6") << true << QByteArray("[Velmora]\r\n32767.6\r\n") << 32767;
    QTest::newRow("a hundred digits") << true << "[Velmora]\r\n" + QByteArray(100, '9') << 32767;
    QTest::newRow("any first line") << true << QByteArray("Hello, world!\r\n5\r\n") << 5;
    QTest::newRow("LF only") << true << SettingsFileText("7").replace("\r\n", "\n") << 7;
    QTest::newRow("CR only") << true << SettingsFileText("7").replace("\r\n", "\r") << 7;
    QTest::newRow("CR, then LF") << true << QByteArray("[Velmora]\r7\n") << 7;
    QTest::newRow("LF CR is two line ends") << true << QByteArray("[Velmora]\n\r7\r\n") << 0;
    // Line 2 is what stands between the LF and the CR: a vertical tab and a form feed, blanks.
    QTest::newRow("binary") << true << binary << 0;

    // Long lines cost reading, never the value, up to a bound far beyond anything written.
    const qsizetype bound = 1 << 20;
    const QByteArray blanks(5000, ' ');
    QTest::newRow("12 and 5000 blanks") << true << "[Velmora]\r\n12" + blanks + "\r\n" << 12;
    QTest::newRow("5000 nines") << true << "[Velmora]\r\n" + QByteArray(5000, '9') << 32767;
    QTest::newRow("5000 zeros, then 7") << true << "x\n" + QByteArray(5000, '0') + "7\n" << 7;
    // The CR is byte 4096 and its LF the first byte after it, so a reader working in blocks of
    // 4096 meets the pair split in two.
    QTest::newRow("first line of 4095") << true << QByteArray(4095, 'x') + "\r\n7\r\n" << 7;
    QTest::newRow("first line of 100000, CR") << true << QByteArray(100000, 'x') + "\r7\r" << 7;
    QTest::newRow("first line at the bound") << true << QByteArray(bound, 'x') + "\n7" << 7;
    QTest::newRow("first line past the bound") << true << QByteArray(bound + 1, 'x') + "\n7" << 0;
    QTest::newRow("second line at the bound")
            << true << "x\n" + QByteArray(bound - 2, ' ') + "12" << 12;
    // Two digits and 1048575 blanks are one byte past the bound. The line is then given up as a
    // whole, although the 12 came first.
    QTest::newRow("second line past the bound")
            << true << "x\n12" + QByteArray(bound - 1, ' ') + "\n"
            << 0;
    QTest::newRow("megabytes without line break") << true << QByteArray(8 << 20, '5') << 0;
}

// A row with a file is checked three ways that must agree: through ReadSettings, byte by byte, and
// in one piece. Reading must not show a message, whatever the file holds.
void tst_Settings::read()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, contents);
    QFETCH(int, dropCount);

    Folder folder;
    // Without this write the folder stays empty, which is how "no file" differs from "empty file".
    if (exists)
        QVERIFY(folder.write(contents));
    QCOMPARE(folder.read(), std::int16_t(dropCount));
    QVERIFY(folder.platform.messages.isEmpty());
    if (exists) {
        // A piece may end anywhere, even between a CR and its LF.
        QCOMPARE(ReadInPieces(contents, 1), std::int16_t(dropCount));
        // For the empty file the piece size is 0 as well, which ReadInPieces allows because there
        // is nothing to feed.
        QCOMPARE(ReadInPieces(contents, contents.size()), std::int16_t(dropCount));
    }
}

void tst_Settings::unreadableRest_data()
{
    QTest::addColumn<QByteArray>("readable");
    QTest::addColumn<int>("dropCount");

    QTest::newRow("nothing") << QByteArray() << 0;
    QTest::newRow("part of line 1") << QByteArray("[Velm") << 0;
    QTest::newRow("part of line 2") << QByteArray("[Velmora]\r\n12") << 0;
    QTest::newRow("all of line 2") << QByteArray("[Velmora]\r\n12\r") << 12;
}

void tst_Settings::unreadableRest()
{
    QFETCH(QByteArray, readable);
    QFETCH(int, dropCount);

    DropCountReader reader;
    reader.take({readable.constData(), std::size_t(readable.size())});
    // fail takes the place of further pieces and has to come before the count is asked for.
    reader.fail();
    QCOMPARE(reader.dropCount(), std::int16_t(dropCount));
}

// Opening a pipe that has no writer normally blocks, so that row would hang instead of failing if
// the reader simply opened what it found.
void tst_Settings::notAPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("dropCount");

    // None of these may hang or crash the start; what cannot be read is no settings at all,
    // or, for a file that is there but closed to us, an unreadable line 2.
    QTest::newRow("directory") << "directory" << 10;
    QTest::newRow("dangling symlink") << "dangling symlink" << 10;
    QTest::newRow("symlink to a directory") << "symlink to a directory" << 10;
    QTest::newRow("pipe") << "pipe" << 10;
    QTest::newRow("no read permission") << "no read permission" << 0;
}

void tst_Settings::notAPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(int, dropCount);

    Folder folder;
    if (kind != u"no read permission") {
        QVERIFY(folder.place(kind));
    } else {
        QVERIFY(folder.write("[Velmora]\r\n7\r\n"));
        // Write permission alone remains: the file is seen to exist but cannot be opened for
        // reading.
        QVERIFY(QFile::setPermissions(folder.filePath(), QFileDevice::WriteOwner));
        QFile probe(folder.filePath());
        // Root can open the file all the same and would read 7 instead of the expected 0, so the
        // row makes no sense there.
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("Permissions do not stop this user from reading (root)");
    }
    QCOMPARE(folder.read(), std::int16_t(dropCount));
    QVERIFY(folder.platform.messages.isEmpty());
}

void tst_Settings::saveGoesOnlyIntoAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("dropCount");
    // An empty refusal marks a row whose save must succeed; otherwise it is the reason expected at
    // the end of the message.
    QTest::addColumn<QString>("refusal");

    // What reads as no settings file takes no save and stays as it was, except nothing at all:
    // a dangling link gives way to the file, as deleting and creating the file would.
    QTest::newRow("file") << "file" << 7 << QString();
    QTest::newRow("symlink to a file") << "symlink to a file" << 7 << QString();
    QTest::newRow("dangling symlink") << "dangling symlink" << 10 << QString();
    const std::pair<const char *, const char *> refused[] = {
            {"directory", "a folder"},
            {"character device", "a device"},
            {"pipe", "a pipe"},
            {"socket", "a socket"},
    };
    // Each kind gives two rows, one for the thing itself and one for a link to it. For a pipe the
    // reasons are "it is a pipe, not a file" and "it is a link to a pipe, not to a file".
    for (const auto &[kind, what] : refused) {
        QTest::newRow(kind) << QString::fromLatin1(kind) << 10
                            << QStringLiteral("it is %1, not a file").arg(QLatin1String(what));
        const QString link = QStringLiteral("symlink to a ") + QLatin1String(kind);
        QTest::newRow(qPrintable(link))
                << link << 10
                << QStringLiteral("it is a link to %1, not to a file").arg(QLatin1String(what));
    }
}

void tst_Settings::saveGoesOnlyIntoAFile()
{
    QFETCH(QString, kind);
    QFETCH(int, dropCount);
    QFETCH(QString, refusal);

    // The ending matches both the device and the link to one, as the target has to be made in
    // either case.
    if (kind.endsWith(u"device") && geteuid() != 0)
        QSKIP("Only root may make a device node");
    Folder folder;
    QVERIFY(folder.place(kind));
    // Taken before the read, so the comparison after a refused save shows that reading changed
    // nothing either.
    const QStringList before = folder.census();
    QCOMPARE(folder.read(), std::int16_t(dropCount));

    // 9 differs from the 7 in the file and from the default 10, so neither can pass for the saved
    // count.
    const bool saved = SaveSettings(9, folder.platform);
    // The wait pointer goes on and off exactly once, for a refused save as well as for a
    // successful one.
    QCOMPARE(folder.platform.waitPointerChanges, (QList<bool> {true, false}));
    if (!refusal.isEmpty()) {
        QCOMPARE(folder.census(), before);
        QVERIFY(!saved);
        QCOMPARE(folder.platform.messages.size(), 1);
        QCOMPARE(QString::fromStdString(folder.platform.messages[0].text),
                 "The settings could not be saved to " + QDir::toNativeSeparators(folder.filePath())
                         + ": " + refusal + ".");
        return;
    }
    QVERIFY(saved);
    QVERIFY(folder.platform.messages.isEmpty());
    QCOMPARE(folder.contents(), SettingsFileText("9"));
    QCOMPARE(folder.read(), std::int16_t(9));
    // A link to a file stays and leads to the new file; nothing was made where a dangling one
    // pointed.
    QCOMPARE(QFileInfo(folder.filePath()).isSymLink(), kind == u"symlink to a file");
    // A link to a file counts as two entries, the other accepted kinds as one. A forgotten
    // temporary file or a newly made link target would raise the number.
    QCOMPARE(folder.entries().size(), before.size());
}

void tst_Settings::save_data()
{
    // An empty "before" means that no file is written at all.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("readOnlyFolder");

    QTest::newRow("7, no file before") << QByteArray() << 7 << SettingsFileText("7") << false;
    // The new text is far shorter than the old, so a save that did not cut the file would leave a
    // tail of x behind.
    QTest::newRow("7 over a longer file")
            << OldFile + QByteArray(20000, 'x') << 7 << SettingsFileText("7") << false;
    QTest::newRow("15 over a short file")
            << QByteArray("3") << 15 << SettingsFileText("15") << false;
    QTest::newRow("lowest") << OldFile << -32768 << SettingsFileText("-32768") << false;
    // The folder takes no new file but the file takes writing: rewritten in place.
    QTest::newRow("read-only folder, writable file")
            << OldFile + QByteArray(20000, 'x') << 7 << SettingsFileText("7") << true;
}

void tst_Settings::save()
{
    QFETCH(QByteArray, before);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    QFETCH(bool, readOnlyFolder);

    Folder folder;
    if (!before.isEmpty())
        QVERIFY(folder.write(before));
    // Declared after the folder and so destroyed before it, on a skip or a failed check too.
    // Writing is then possible again when the directory is removed.
    std::optional<ReadOnly> refusing;
    if (readOnlyFolder) {
        refusing.emplace(folder.dir.path());
        if (refusing->acceptsWriting())
            QSKIP("Neither permissions nor chattr +i can make a folder read-only here");
    }
    QVERIFY(SaveSettings(std::int16_t(count), folder.platform));
    QCOMPARE(folder.contents(), expected);
    QCOMPARE(folder.read(), std::int16_t(count));
    // Neither a temporary file of the save nor the probe may remain.
    QCOMPARE(folder.entries(), QStringList {"velmora.ini"});
    QVERIFY(folder.platform.messages.isEmpty());
    QCOMPARE(folder.platform.waitPointerChanges, (QList<bool> {true, false}));
}

void tst_Settings::failure_data()
{
    // The text of a cause also steers the test: its beginning, its end or a phrase inside it
    // select the preparations. Rewording a row can therefore silently change what it sets up.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("keepsOldFile");

    QTest::newRow("read-only folder and file") << "read-only folder and file" << true;
    // Its user may replace what lies in the folder, but a file closed to writing stays.
    QTest::newRow("0444 file, the user's folder") << "0444 file, the user's folder" << true;
    QTest::newRow("full disk") << "full disk" << true;
    // Written in place, the file cannot stay whole; the failure must still be told.
    QTest::newRow("full disk, read-only folder") << "full disk, read-only folder" << false;
    QTest::newRow("a directory in the file's place") << "directory" << true;
}

void tst_Settings::failure()
{
    QFETCH(QString, cause);
    QFETCH(bool, keepsOldFile);

    const bool ownFolder = cause.endsWith(QLatin1String("the user's folder"));
    // Both branches create the object directly in place, so the platform's path and the directory
    // belong together from the start.
    Folder folder = ownFolder ? Folder(QStringLiteral("/tmp/velmora-settings-XXXXXX")) : Folder();
    if (cause == QLatin1String("directory"))
        QVERIFY(QDir(folder.dir.path()).mkdir(QStringLiteral("velmora.ini")));
    else
        QVERIFY(folder.write(OldFile));
    // Root may write any file, so the save runs as the tests' unprivileged user, whose folder
    // and file they are.
    QString noUser;
    // Stays empty for the other causes, and that emptiness later decides whether the save runs
    // under another user.
    const std::optional<TestUser> user = ownFolder ? TestUser::find(&noUser) : std::nullopt;
    if (ownFolder) {
        QVERIFY2(user, qPrintable(noUser));
        QVERIFY(user->take(folder.dir.path()) && user->take(folder.filePath()));
        QVERIFY(QFile::setPermissions(folder.filePath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // Noted before the places are closed and probed, so a forgotten probe file would show as well.
    const QStringList entriesBefore = folder.entries();
    // This and the folder's counterpart below outlive the save, then restore writing before the
    // temporary folder goes.
    std::optional<ReadOnly> readOnlyFile;
    if (cause.endsWith(QLatin1String("and file"))) {
        readOnlyFile.emplace(folder.filePath());
        if (readOnlyFile->acceptsWriting())
            QSKIP("Neither permissions nor chattr +i can make a file read-only here");
    }
    std::optional<ReadOnly> readOnlyFolder;
    if (cause.contains(QLatin1String("read-only folder"))) {
        readOnlyFolder.emplace(folder.dir.path());
        if (readOnlyFolder->acceptsWriting())
            QSKIP("Neither permissions nor chattr +i can make a folder read-only here");
    }

    SaveOutcome outcome;
    if (cause.startsWith(QLatin1String("full disk"))) {
        outcome = SaveOnAFullDisk(7, folder.platform);
        QVERIFY(outcome.reported);
    } else if (user) {
        // The change of user happens in the child. The test runner keeps its own rights and can
        // still inspect and remove the folder.
        outcome = SaveInAChild(7, folder.platform, [&user] { return user->enter(); });
        QVERIFY(outcome.reported);
    } else {
        // No child is needed here, so the platform's own records are copied over and the checks
        // below serve all three ways.
        outcome.saved = SaveSettings(7, folder.platform);
        outcome.messages = folder.platform.messages;
        outcome.waitPointerChanges = folder.platform.waitPointerChanges;
    }

    QVERIFY(!outcome.saved);
    if (cause == QLatin1String("directory"))
        QVERIFY(QFileInfo(folder.filePath()).isDir());
    else if (keepsOldFile)
        QCOMPARE(folder.contents(), OldFile);
    QCOMPARE(folder.entries(), entriesBefore);
    // The wait pointer must be taken back even though the save failed.
    QCOMPARE(outcome.waitPointerChanges, (QList<bool> {true, false}));
    QCOMPARE(outcome.messages.size(), 1);
    const FakePlatform::Message &message = outcome.messages[0];
    QCOMPARE(message.title, std::string("Velmora"));
    QCOMPARE(message.icon, MessageIcon::Warning);
    const QString text = QString::fromStdString(message.text);
    const QString named = "The settings could not be saved to "
            + QDir::toNativeSeparators(folder.filePath()) + ": ";
    QVERIFY2(text.startsWith(named), qPrintable(text));
    const QString reason = text.mid(named.size());
    // The message has to end in a real reason; "Unknown error" would mean that the cause was lost
    // on the way to the user.
    QVERIFY2(!reason.isEmpty() && !reason.startsWith(QLatin1String("Unknown error")),
             qPrintable(text));
}

void tst_Settings::saveKeepsOwnerAndMode_data()
{
    QTest::addColumn<int>("mode");
    // -1 leaves the file with the user running the tests; another number is used as both user and
    // group.
    QTest::addColumn<int>("owner");

    QTest::newRow("0640") << 0640 << -1;
    // The leading 2 is the set-group-ID bit, which a comparison of the ordinary nine permission
    // bits would miss.
    QTest::newRow("0604 and setgid") << 02604 << -1;
    // Only root may save over these, and give a file away.
    QTest::newRow("0444") << 0444 << -1;
    QTest::newRow("another user's") << 0600 << 65534;
}

void tst_Settings::saveKeepsOwnerAndMode()
{
    QFETCH(int, mode);
    QFETCH(int, owner);

    if ((mode == 0444 || owner >= 0) && geteuid() != 0)
        QSKIP("Only root may save over a read-only file or own another user's");
    Folder folder;
    QVERIFY(folder.write(OldFile));
    const QByteArray path = QFile::encodeName(folder.filePath());
    // The owner is set before the mode, because a change of owner may clear set-ID bits.
    if (owner >= 0)
        QCOMPARE(chown(path.constData(), uid_t(owner), gid_t(owner)), 0);
    QCOMPARE(chmod(path.constData(), mode_t(mode)), 0);

    QVERIFY(SaveSettings(7, folder.platform));
    QCOMPARE(folder.contents(), SettingsFileText("7"));
    struct stat saved = {};
    QCOMPARE(stat(path.constData(), &saved), 0);
    // The mask removes the file type and keeps the twelve mode bits: 0100640 becomes 0640.
    QCOMPARE(int(saved.st_mode & 07777), mode);
    if (owner >= 0) {
        QCOMPARE(int(saved.st_uid), owner);
        QCOMPARE(int(saved.st_gid), owner);
    }
    QCOMPARE(folder.entries(), QStringList {"velmora.ini"});
}

void tst_Settings::folderOfAnyName_data()
{
    QTest::addColumn<QByteArray>("name");

    // The system's names are bytes: none of these may turn into another folder on the way.
    QTest::newRow("Latin-1") << QByteArray("lat1-\xe9");
    // Neither this byte nor a lone 0xe9 is valid UTF-8. Decoded to a QString as UTF-8 and encoded
    // again, it would come out as other bytes and so name another folder.
    QTest::newRow("0xff") << QByteArray("\xff");
    QTest::newRow("UTF-8") << QByteArray("utf8-\xc3\xa9");
}

void tst_Settings::folderOfAnyName()
{
    QFETCH(QByteArray, name);

    QTemporaryDir parent;
    const QByteArray directory = QFile::encodeName(parent.path()) + '/' + name;
    QCOMPARE(mkdir(directory.constData(), 0700), 0);
    const QByteArray path = directory + "/velmora.ini";
    // QTemporaryDir cannot name what lies below it.
    const auto removeFolder = qScopeGuard([&] {
        // The file goes before its folder, as rmdir takes only empty ones. The guard also runs
        // when a check returns early, and before the parent directory is removed.
        unlink(path.constData());
        rmdir(directory.constData());
    });
    // The plain system calls take the path as bytes, so the test itself does not send the name
    // through a QString.
    const auto writeRaw = [&path](const QByteArray &contents) {
        const int file = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool written = file >= 0
                && write(file, contents.constData(), size_t(contents.size())) == contents.size();
        // The result of the write is looked at last, so that an open file is closed even after a
        // short write.
        return file >= 0 && close(file) == 0 && written;
    };
    const auto readRaw = [&path] {
        QByteArray contents(4096, '\0');
        const int file = open(path.constData(), O_RDONLY);
        const ssize_t got = file >= 0 ? ::read(file, contents.data(), size_t(contents.size())) : -1;
        if (file >= 0)
            close(file);
        // A failed open or read leaves -1 in got, which becomes an empty array.
        contents.resize(got > 0 ? got : 0);
        return contents;
    };
    FakePlatform platform;
    platform.directory = directory.toStdString();

    QVERIFY(writeRaw("[Velmora]\r\n5\r\n"));
    QCOMPARE(ReadSettings(platform), std::int16_t(5));
    QVERIFY(SaveSettings(9, platform));
    QVERIFY(platform.messages.isEmpty());
    QCOMPARE(readRaw(), SettingsFileText("9"));
    QCOMPARE(ReadSettings(platform), std::int16_t(9));
}

// With no folder known, reading falls back to 10 and a save fails with one warning. The wait
// pointer is not touched, unlike in a save that fails on the file itself.
void tst_Settings::unknownFolderHasNoFile()
{
    FakePlatform platform;
    platform.directory.clear();
    QCOMPARE(ReadSettings(platform), std::int16_t(10));
    QVERIFY(!SaveSettings(9, platform));
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].icon, MessageIcon::Warning);
    QVERIFY(platform.waitPointerChanges.isEmpty());
}

void tst_Settings::startUpShowsTheSavedNumberOfDrops()
{
    Folder folder;
    QVERIFY(folder.write("[Velmora]\r\n5\r\n"));
    Program program(folder.platform);
    QVERIFY(program.Start(planStartUp("/S", "")));
    QCOMPARE(program.state().DropCount, std::int16_t(5));
    QVERIFY(folder.platform.saverView->expose());
    // The activation hands pictures to the active drops only, so the count was there in time.
    const RecordingSpriteLayer &layer = *folder.platform.saverView->layer;
    // With a saved count of 5, sprites 0 to 4 must have a picture and 5 to 14 none.
    for (int i = 0; i < 15; ++i)
        QCOMPARE(layer.sprites[i].picture.isNull(), i >= 5);
}

// The include below brings in the code generated for the class, which moc needs there because the
// class stands in a source file.
QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
