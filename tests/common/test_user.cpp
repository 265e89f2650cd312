/*
 * Picks the account that child processes run under, and moves those processes and their files over
 * to it. A caller gets the account from find, hands over files with take while it still has its
 * privileges, and calls enter in the forked child. For the test's own user, take and enter succeed
 * without doing anything, so callers need no case of their own for it.
 */
#include "test_user.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <grp.h>
#include <pwd.h>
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
    // Without root no account can be added or switched to, so the current one has to serve.
    if (::geteuid() != 0)
        return TestUser(::getuid(), ::getgid(), false);
    const QString useradd = findSystemProgram(QStringLiteral("useradd"));
    QString answer = QStringLiteral("no useradd");
    // Tests that start side by side on a fresh machine all try: while one makes the user, the
    // others find the user database locked, and try again until the user is there.
    const QDeadlineTimer deadline(CommandMilliseconds);
    // The name is looked up before each try, so a machine that has the user runs no useradd. An
    // empty program path skips the loop and leaves "no useradd" as the answer.
    while (!::getpwnam(Name) && !useradd.isEmpty() && !deadline.hasExpired()) {
        QProcess adding;
        adding.setProcessChannelMode(QProcess::MergedChannels);
        adding.start(useradd,
                     {QStringLiteral("--create-home"), QStringLiteral("--shell"),
                      QStringLiteral("/bin/sh"), QString::fromLatin1(Name)});
        // Only the time left is given, so that all the tries together share the 20 seconds.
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
    // The groups go first, since a process that has given up root may no longer change them.
    // Setting the real, effective and saved IDs alike leaves no way back to root.
    return ::setgroups(1, &m_gid) == 0 && ::setresgid(m_gid, m_gid, m_gid) == 0
            && ::setresuid(m_uid, m_uid, m_uid) == 0;
}

bool TestUser::take(const QString &path) const
{
    return !m_other || ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}
