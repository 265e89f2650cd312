#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// The user that runs what refuses to run as root (XScreenSaver's savers, sway): the test's own
// user, or when the tests run as root, the unprivileged "velmora-test", made when missing.
class TestUser
{
public:
    static constexpr const char *Name = "velmora-test";

    // Nothing when the tests run as root and no such user could be made; `error` then says why.
    static std::optional<TestUser> find(QString *error);

    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    // True when it is not the test's own user, so that processes must change to it.
    bool isOther() const { return m_other; }
    // In a child between fork and exec: becomes the user. Changing the user cancels the
    // parent-death signal, so call dieWithTestProcess after it.
    bool enter() const;
    // Makes the file or directory the user's.
    bool take(const QString &path) const;
    // A path from which the user can run the program or load the library: its own where every
    // folder on the way lets the user through, else a copy in a folder of this test process's
    // under /tmp (a clone in a private home is not the user's to enter). Empty when neither;
    // `error` then says why.
    QString reachable(const QString &path, QString *error) const;

private:
    TestUser(uid_t uid, gid_t gid, bool other);
    // Whether the user may search every folder on the way to the file and read and run it.
    bool canRun(const QString &path) const;

    uid_t m_uid;
    gid_t m_gid;
    bool m_other;
};
