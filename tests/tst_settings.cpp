#include "fake_platform.h"
#include "settings_file_text.h"
#include "program.h"
#include "program_state.h"
#include "settings_file.h"
#include "start_up.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray OldFile = SettingsFileText("12") + "a line the program never wrote\r\n";

// A program directory of its own, with the fake platform pointing at it.
struct Folder
{
    Folder() { platform.directory = QDir::toNativeSeparators(dir.path()).toStdString(); }

    QString filePath() const { return dir.filePath(QStringLiteral("velmora.ini")); }
    bool write(const QByteArray &contents) const
    {
        QFile file(filePath());
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }
    QByteArray contents() const
    {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Everything in the folder, so that a left-over temporary file shows.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::int16_t read() const
    {
        ProgramState state;
        ReadSettings(state, platform);
        return state.DropCount;
    }

    QTemporaryDir dir;
    FakePlatform platform;
};

// Makes a folder refuse new files for as long as it lives. Permissions do not stop root, so
// there the folder is made immutable instead, where the file system allows it.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path)
        : m_path(path)
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        if (acceptsFiles())
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {"+i", m_path}) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {"-i", m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool acceptsFiles() const
    {
        QFile probe(m_path + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        probe.remove();
        return true;
    }

private:
    QString m_path;
    bool m_immutable = false;
};

struct SaveOutcome
{
    bool reported = false;
    bool saved = true;
    QList<FakePlatform::Message> messages;
    QList<bool> waitPointerChanges;
};

// Saves in a child process whose files may not grow beyond a few bytes, as on a full disk,
// so that the limit cannot touch the test runner.
SaveOutcome SaveOnAFullDisk(std::int16_t count, FakePlatform &platform)
{
    int channel[2];
    if (pipe(channel) != 0)
        qFatal("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Past the limit a write fails with EFBIG; the signal would end the child instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool saved = SaveSettings(count, platform);
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        out << saved << platform.waitPointerChanges << qsizetype(platform.messages.size());
        for (const FakePlatform::Message &message : platform.messages)
            out << QString::fromStdString(message.title) << QString::fromStdString(message.text)
                << int(message.icon);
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
    close(channel[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, got);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);

    SaveOutcome outcome;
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
        outcome.messages.append({title.toStdString(), text.toStdString(), MessageIcon(icon)});
    }
    return outcome;
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void path_data();
    void path();
    void read_data();
    void read();
    void notAPlainFile_data();
    void notAPlainFile();
    void save_data();
    void save();
    void failure_data();
    void failure();
    void startUpShowsTheSavedNumberOfDrops();
};

void tst_Settings::path_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("expected");

    const QString separator = QDir::separator();
    QTest::newRow("folder") << "opt" + separator + "velmora"
                            << "opt" + separator + "velmora" + separator + "velmora.ini";
    QTest::newRow("root") << separator << separator + "velmora.ini";
}

void tst_Settings::path()
{
    QFETCH(QString, directory);
    QFETCH(QString, expected);
    FakePlatform platform;
    platform.directory = directory.toStdString();
    QCOMPARE(SettingsFilePath(platform), expected);
}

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
    QTest::newRow("12.5") << true << QByteArray("[Velmora]\r\n12.5\r\n") << 13;
    QTest::newRow("-12.5") << true << QByteArray("[Velmora]\r\n-12.5\r\n") << -13;
    QTest::newRow("many nines after the point")
            << true << QByteArray("[Velmora]\r\n12.49999999999999999999\r\n") << 12;
    QTest::newRow("empty line 2") << true << QByteArray("[Velmora]\r\n\r\n5\r\n") << 0;
    QTest::newRow("blanks only") << true << QByteArray("[Velmora]\r\n   \r\n") << 0;
    QTest::newRow("abc") << true << QByteArray("[Velmora]\r\nabc\r\n") << 10;
    QTest::newRow("number then text") << true << QByteArray("[Velmora]\r\n12 drops\r\n") << 10;
    QTest::newRow("sign alone") << true << QByteArray("[Velmora]\r\n-\r\n") << 10;
    QTest::newRow("99999") << true << QByteArray("[Velmora]\r\n99999\r\n") << 32767;
    QTest::newRow("-40000") << true << QByteArray("[Velmora]\r\n-40000\r\n") << -32768;
    QTest::newRow("32767.6") << true << QByteArray("[Velmora]\r\n32767.6\r\n") << 32767;
    QTest::newRow("a hundred digits") << true << "[Velmora]\r\n" + QByteArray(100, '9') << 32767;
    QTest::newRow("any first line") << true << QByteArray("Hello, world!\r\n5\r\n") << 5;
    QTest::newRow("LF only") << true << SettingsFileText("7").replace("\r\n", "\n") << 7;
    QTest::newRow("binary") << true << binary << 10;
    QTest::newRow("megabytes without line break") << true << QByteArray(8 << 20, '5') << 0;
}

void tst_Settings::read()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, contents);
    QFETCH(int, dropCount);

    Folder folder;
    if (exists)
        QVERIFY(folder.write(contents));
    QCOMPARE(folder.read(), std::int16_t(dropCount));
    QVERIFY(folder.platform.messages.isEmpty());
}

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
    const QByteArray path = QFile::encodeName(folder.filePath());
    if (kind == u"directory") {
        QVERIFY(QDir().mkdir(folder.filePath()));
    } else if (kind == u"dangling symlink") {
        QVERIFY(QFile::link(folder.dir.filePath(QStringLiteral("gone")), folder.filePath()));
    } else if (kind == u"symlink to a directory") {
        QVERIFY(QFile::link(folder.dir.path(), folder.filePath()));
    } else if (kind == u"pipe") {
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
    } else {
        QVERIFY(folder.write("[Velmora]\r\n7\r\n"));
        QVERIFY(QFile::setPermissions(folder.filePath(), QFileDevice::WriteOwner));
        QFile probe(folder.filePath());
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("Permissions do not stop this user from reading (root)");
    }
    QCOMPARE(folder.read(), std::int16_t(dropCount));
    QVERIFY(folder.platform.messages.isEmpty());
}

void tst_Settings::save_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("7, no file before") << QByteArray() << 7 << SettingsFileText("7");
    QTest::newRow("7 over a longer file")
            << OldFile + QByteArray(20000, 'x') << 7 << SettingsFileText("7");
    QTest::newRow("15 over a short file") << QByteArray("3") << 15 << SettingsFileText("15");
    QTest::newRow("lowest") << OldFile << -32768 << SettingsFileText("-32768");
}

void tst_Settings::save()
{
    QFETCH(QByteArray, before);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);

    Folder folder;
    if (!before.isEmpty())
        QVERIFY(folder.write(before));
    QVERIFY(SaveSettings(std::int16_t(count), folder.platform));
    QCOMPARE(folder.contents(), expected);
    QCOMPARE(folder.read(), std::int16_t(count));
    QCOMPARE(folder.entries(), QStringList {"velmora.ini"});
    QVERIFY(folder.platform.messages.isEmpty());
    QCOMPARE(folder.platform.waitPointerChanges, (QList<bool> {true, false}));
}

void tst_Settings::failure_data()
{
    QTest::addColumn<QString>("cause");

    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("full disk") << "full disk";
    QTest::newRow("a directory in the file's place") << "directory";
}

void tst_Settings::failure()
{
    QFETCH(QString, cause);

    Folder folder;
    if (cause == QLatin1String("directory"))
        QVERIFY(QDir(folder.dir.path()).mkdir(QStringLiteral("velmora.ini")));
    else
        QVERIFY(folder.write(OldFile));
    const QStringList entriesBefore = folder.entries();

    SaveOutcome outcome;
    if (cause == QLatin1String("full disk")) {
        outcome = SaveOnAFullDisk(7, folder.platform);
        QVERIFY(outcome.reported);
    } else if (cause == QLatin1String("read-only folder")) {
        ReadOnlyFolder readOnly(folder.dir.path());
        if (readOnly.acceptsFiles())
            QSKIP("Neither permissions nor chattr +i can make a folder read-only here");
        outcome.saved = SaveSettings(7, folder.platform);
        outcome.messages = folder.platform.messages;
        outcome.waitPointerChanges = folder.platform.waitPointerChanges;
    } else {
        outcome.saved = SaveSettings(7, folder.platform);
        outcome.messages = folder.platform.messages;
        outcome.waitPointerChanges = folder.platform.waitPointerChanges;
    }

    QVERIFY(!outcome.saved);
    if (cause == QLatin1String("directory"))
        QVERIFY(QFileInfo(folder.filePath()).isDir());
    else
        QCOMPARE(folder.contents(), OldFile);
    QCOMPARE(folder.entries(), entriesBefore);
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
    QVERIFY2(!reason.isEmpty() && !reason.startsWith(QLatin1String("Unknown error")),
             qPrintable(text));
}

void tst_Settings::startUpShowsTheSavedNumberOfDrops()
{
    Folder folder;
    QVERIFY(folder.write("[Velmora]\r\n5\r\n"));
    Program program(folder.platform);
    QVERIFY(program.Start(PlanStartUp("/S", "")));
    QCOMPARE(program.state().DropCount, std::int16_t(5));
    QVERIFY(QTest::qWaitForWindowExposed(folder.platform.saverView));
    // The activation hands pictures to the active drops only, so the count was there in time.
    const RecordingSpriteLayer &layer = *folder.platform.layer;
    for (int i = 0; i < 15; ++i)
        QCOMPARE(layer.sprites[i].picture.isNull(), i >= 5);
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
