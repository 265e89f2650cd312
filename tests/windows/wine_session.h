#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// One Windows session for one test: a copy of the Wine prefix that the test run made once
// (make_wine_prefix.sh). Programs in the same session see each other's windows and named
// mutexes, and those of other sessions do not, so tests run side by side without meeting. The
// destructor ends every program of the session and removes the copy.
class WineSession
{
public:
    WineSession();
    ~WineSession();
    WineSession(const WineSession &) = delete;
    WineSession &operator=(const WineSession &) = delete;

    // False when the copy could not be made; errorString() says why.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

    // The variables that put a program in this session, quiet and asking nothing.
    QProcessEnvironment environment() const;
    // The display's DPI as the session's programs are told it, as the user sets it in Windows'
    // display settings. The session's first program brings up its desktop on the display, so
    // give the one that the tests use.
    bool setDpi(int dpi, const QString &displayName);
    // Runs a program of the session to its end, on the display if one is named, and returns
    // what it printed; nothing when it fails.
    std::optional<QByteArray> run(const QStringList &arguments, const QString &displayName = {});
    // Ends every program of the session, as logging off would end them.
    void end();

private:
    QTemporaryDir m_directory;
    QString m_prefix;
    QString m_error;
    bool m_ready = false;
};
