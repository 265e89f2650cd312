/*
 * Finds or makes the unprivileged user for programs that refuse root, and gets processes and files
 * ready for it. find comes first and yields either the test's own user, for whom enter, take and
 * reachable have nothing to do, or another one, which they serve by changing the process's
 * identity, handing over files and copying programs out of closed folders. The copies and the
 * table of them are shared by the whole test process.
 */
#include "test_user.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int CommandMilliseconds = 20000;
constexpr int RetryMilliseconds = 100;

} // namespace

TestUser::TestUser(uid_t uid, gid_t gid, bool other)
    : m_uid(uid)
    , m_gid(gid)
    , m_other(other)
{ }

std::optional<TestUser> TestUser::find(QString *error)
{
    // Without root the tests can neither add a user nor change to one, so the own user serves.
    if (::geteuid() != 0)
        return TestUser(::getuid(), ::getgid(), false);
    const QString useradd = findSystemProgram(QStringLiteral("useradd"));
    QString answer = QStringLiteral("no useradd");
    // Tests that start side by side on a fresh machine all try: while one makes the user, the
    // others find the user database locked, and try again until the user is there.
    const QDeadlineTimer deadline(CommandMilliseconds);
    // The look-up comes first, so a user already there costs no call of useradd, and one made by
    // another test ends the loop even if this useradd failed.
    while (!::getpwnam(Name) && !useradd.isEmpty() && !deadline.hasExpired()) {
        QProcess adding;
        adding.setProcessChannelMode(QProcess::MergedChannels);
        adding.start(useradd,
                     {QStringLiteral("--create-home"), QStringLiteral("--shell"),
                      QStringLiteral("/bin/sh"), QString::fromLatin1(Name)});
        adding.waitForFinished(int(deadline.remainingTime()));
        answer = QString::fromLocal8Bit(adding.readAll().trimmed());
        if (!::getpwnam(Name))
            QThread::msleep(RetryMilliseconds);
    }
    const passwd *user = ::getpwnam(Name);
    if (!user) {
        *error = QStringLiteral("no user %1 could be made to run it: %2")
                         .arg(QString::fromLatin1(Name), answer);
        return std::nullopt;
    }
    return TestUser(user->pw_uid, user->pw_gid, true);
}

bool TestUser::enter() const
{
    if (!m_other)
        return true;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Setting the real, effective and saved ids together leaves no way back to root.
    return ::setgroups(1, &m_gid) == 0 && ::setresgid(m_gid, m_gid, m_gid) == 0
            && ::setresuid(m_uid, m_uid, m_uid) == 0;
}

bool TestUser::take(const QString &path) const
{
    return !m_other || ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

bool TestUser::canRun(const QString &path) const
{
    const auto allows = [&](const QString &step, mode_t owner, mode_t group, mode_t other) {
        struct stat status;
        if (::stat(QFile::encodeName(step).constData(), &status) != 0)
            return false;
        // As in the kernel, only the first class that fits counts: an owner without the right is
        // refused even where others have it.
        const mode_t needed = status.st_uid == m_uid ? owner
                : status.st_gid == m_gid             ? group
                                                     : other;
        return (status.st_mode & needed) == needed;
    };
    // Links are resolved first, so the folders checked below are those the file really lies in; a
    // missing file gives an empty path.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    for (QString folder = QFileInfo(file).path();; folder = QFileInfo(folder).path()) {
        if (!allows(folder, S_IXUSR, S_IXGRP, S_IXOTH))
            return false;
        if (QDir(folder).isRoot())
            break;
    }
    return allows(file, S_IRUSR | S_IXUSR, S_IRGRP | S_IXGRP, S_IROTH | S_IXOTH);
}

QString TestUser::reachable(const QString &path, QString *error) const
{
    if (!m_other || canRun(path))
        return path;
    // One folder for the test process's copies, which goes with it.
    static QTemporaryDir copies(QStringLiteral("/tmp/velmora-programs-XXXXXX"));
    static QHash<QString, QString> copied;
    if (const auto known = copied.constFind(path); known != copied.cend())
        return *known;
    const QString copy = QDir(copies.path()).filePath(QFileInfo(path).fileName());
    const bool made = copies.isValid()
            && QFile::setPermissions(copies.path(),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ReadOther | QFile::ExeOther)
            && QFile::copy(path, copy);
    // The copy takes over the file's own permissions, so it is checked as well: a program that
    // others may not read and run stays out of reach.
    if (!made || !canRun(copy)) {
        *error = QStringLiteral("%1 cannot reach %2 (a folder on its way is closed to it), and "
                                "no copy it could reach could be made in /tmp")
                         .arg(QString::fromLatin1(Name), path);
        return {};
    }
    // Only a copy that worked is remembered, so a failure is tried again at the next call.
    copied.insert(path, copy);
    return copy;
}
