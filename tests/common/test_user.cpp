#include "test_user.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int CommandMilliseconds = 20000;

QString findSystemProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(
                   name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                           : found;
}

} // namespace

TestUser::TestUser(uid_t uid, gid_t gid, bool other)
    : m_uid(uid)
    , m_gid(gid)
    , m_other(other)
{ }

std::optional<TestUser> TestUser::find(QString *error)
{
    if (::geteuid() != 0)
        return TestUser(::getuid(), ::getgid(), false);
    if (!::getpwnam(Name)) {
        const QString useradd = findSystemProgram(QStringLiteral("useradd"));
        QProcess adding;
        adding.setProcessChannelMode(QProcess::MergedChannels);
        adding.start(useradd,
                     {QStringLiteral("--create-home"), QStringLiteral("--shell"),
                      QStringLiteral("/bin/sh"), QString::fromLatin1(Name)});
        adding.waitForFinished(CommandMilliseconds);
        // Another test may have made the user meanwhile; what counts is that it exists.
        if (!::getpwnam(Name)) {
            *error = QStringLiteral("no user %1 could be made to run it: %2")
                             .arg(QString::fromLatin1(Name),
                                  useradd.isEmpty()
                                          ? QStringLiteral("no useradd")
                                          : QString::fromLocal8Bit(adding.readAll().trimmed()));
            return std::nullopt;
        }
    }
    const passwd *user = ::getpwnam(Name);
    return TestUser(user->pw_uid, user->pw_gid, true);
}

bool TestUser::enter() const
{
    if (!m_other)
        return true;
    return ::setgroups(1, &m_gid) == 0 && ::setresgid(m_gid, m_gid, m_gid) == 0
            && ::setresuid(m_uid, m_uid, m_uid) == 0;
}

bool TestUser::take(const QString &path) const
{
    return !m_other || ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}
