#include "instance_lock.h"
#include "special_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whoever else could write beside the compositor's socket: nobody's account.
constexpr uid_t OtherUser = 65534;

// What a test lays at the lock path before the claim.
enum class Planted { Nothing, OwnFile, OthersFile, Link, DanglingLink, Special };

} // namespace

// Lets Planted pass through the test data columns. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Planted)

class tst_InstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheOwnersRegularFileCounts_data();
    void onlyTheOwnersRegularFileCounts();
    void aHolderKeepsTheNextAway_data();
    void aHolderKeepsTheNextAway();
    void onlyTheOwnerMakesTheFile();
};

void tst_InstanceLock::onlyTheOwnersRegularFileCounts_data()
{
    QTest::addColumn<Planted>("planted");
    // A special file's kind, or a planted file's permissions.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("refusal");
    const QString openToOthers = QStringLiteral("may be opened by other users");
    QTest::newRow("nothing") << Planted::Nothing << QString() << 0 << QString();
    QTest::newRow("the owner's file") << Planted::OwnFile << QString() << 0600 << QString();
    QTest::newRow("the owner's file, readable by its group")
            << Planted::OwnFile << QString() << 0640 << openToOthers;
    QTest::newRow("the owner's file, readable by all")
            << Planted::OwnFile << QString() << 0644 << openToOthers;
    QTest::newRow("another user's file")
            << Planted::OthersFile << QString() << 0600
            << QStringLiteral("belongs to another user than the compositor's");
    // Followed, the link would make the claim create the file it leads to.
    QTest::newRow("a link to a file")
            << Planted::Link << QString() << 0 << QStringLiteral("is a symbolic link");
    QTest::newRow("a link that leads nowhere")
            << Planted::DanglingLink << QString() << 0 << QStringLiteral("is a symbolic link");
    for (const char *kind : {"directory", "pipe", "socket"})
        QTest::newRow(kind) << Planted::Special << QString::fromLatin1(kind) << 0
                            << QStringLiteral("is no regular file");
}

void tst_InstanceLock::onlyTheOwnersRegularFileCounts()
{
    QFETCH(Planted, planted);
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, refusal);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("display.lock")));
    const QByteArray target = QFile::encodeName(folder.filePath(QStringLiteral("elsewhere")));
    switch (planted) {
    case Planted::Nothing:
        break;
    case Planted::OwnFile:
    case Planted::OthersFile: {
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(::chmod(path, mode_t(mode)) == 0);
        if (planted == Planted::OthersFile && ::chown(path, OtherUser, OtherUser) != 0)
            QSKIP("only root can give a file to another user");
        break;
    }
    case Planted::Link:
        QVERIFY(QFile(QFile::decodeName(target)).open(QIODevice::WriteOnly));
        QVERIFY(::symlink(target, path) == 0);
        break;
    case Planted::DanglingLink:
        QVERIFY(::symlink(target, path) == 0);
        break;
    case Planted::Special:
        QVERIFY(makeSpecialFile(path, kind));
        break;
    }

    {
        const InstanceLock lock(path.toStdString(), ::geteuid());
        QCOMPARE(QString::fromStdString(lock.refusal()), refusal);
        QVERIFY(!lock.heldElsewhere());
        if (refusal.isEmpty()) {
            // Held: another open of the file cannot lock it.
            const int other = ::open(path, O_RDONLY | O_CLOEXEC);
            QVERIFY(other >= 0);
            QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
            ::close(other);
            struct stat file;
            QVERIFY(::stat(path, &file) == 0);
            QCOMPARE(file.st_mode & 07777, 0600u);
        }
    }
    // Only the claim's own file goes with it; what was planted stays, and nothing is made where a
    // link leads.
    QCOMPARE(QFileInfo::exists(QFile::decodeName(path))
                     || QFileInfo(QFile::decodeName(path)).isSymLink(),
             !refusal.isEmpty());
    QCOMPARE(QFileInfo::exists(QFile::decodeName(target)), planted == Planted::Link);
}

void tst_InstanceLock::aHolderKeepsTheNextAway_data()
{
    QTest::addColumn<bool>("ownersFile");
    QTest::newRow("the owner's file") << true;
    // Whoever can write beside the socket could make and hold such a file.
    QTest::newRow("another user's file") << false;
}

void tst_InstanceLock::aHolderKeepsTheNextAway()
{
    QFETCH(bool, ownersFile);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("display.lock")));
    const int held = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    // A bare descriptor plays the earlier holder. The lock stays with it through the change of
    // owner below, so in both rows the file is locked when the second claim comes.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    if (!ownersFile && ::fchown(held, OtherUser, OtherUser) != 0)
        QSKIP("only root can give a file to another user");

    const auto second = std::make_unique<InstanceLock>(path.toStdString(), ::geteuid());
    QCOMPARE(second->heldElsewhere(), ownersFile);
    // Exactly one of the two answers applies: a lock on the owner's file counts as held elsewhere,
    // while a lock on another user's file is refused for its owner and not taken for a running
    // instance.
    QCOMPARE(second->refusal().empty(), ownersFile);
    ::close(held);
    // The holder gone, the next claim takes it.
    if (ownersFile) {
        // The second claim still exists here, so one that was turned away must not block the next.
        const InstanceLock third(path.toStdString(), ::geteuid());
        QVERIFY(!third.heldElsewhere());
        QVERIFY(third.refusal().empty());
    }
}

void tst_InstanceLock::onlyTheOwnerMakesTheFile()
{
    // The folder is writable to this process, so a missing file afterwards is the claim's own
    // decision and not a failed create.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(QStringLiteral("display.lock")).toStdString();
    // Another user's start (or root's, on a user's compositor) makes no file that would then
    // keep the owner's saver from its claim.
    const InstanceLock lock(path, ::geteuid() + 1);
    QVERIFY(!lock.heldElsewhere());
    QVERIFY(lock.refusal().empty());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
}

QTEST_APPLESS_MAIN(tst_InstanceLock)
#include "tst_instance_lock.moc"
