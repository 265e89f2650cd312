/*
 * Runs phoc headless at a given size as the test user, and counts it ready only if a screenshot
 * comes out at exactly that size. Construction goes in a fixed order, from the user through the
 * configuration and the start to the picture, and the first step that fails ends it without
 * setting m_ready.
 */
#include "headless_phoc.h"

HeadlessPhoc::HeadlessPhoc(QSize output)
    : WlrootsSession(QStringLiteral("phoc"))
    , m_output(output)
{
    m_user = TestUser::find(&m_error);
    if (!m_user) {
        m_error = QStringLiteral("phoc runs as the test user, and ") + m_error;
        return;
    }
    const QByteArray configuration = QStringLiteral("[core]\nxwayland=false\n\n"
                                                    "[output:HEADLESS-1]\nmode=%1x%2\n")
                                             .arg(m_output.width())
                                             .arg(m_output.height())
                                             .toLatin1();
    QProcessEnvironment backend;
    backend.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    if (!makeDirectories(QStringLiteral("phoc.ini"), configuration)
        || !start(QStringLiteral(PHOC_PROGRAM),
                  {QStringLiteral("-C"), homePath(QStringLiteral("phoc.ini"))}, backend))
        return;
    // The configuration's mode taken: grim's picture is of that size.
    m_ready = screenshot().size() == m_output;
    if (!m_ready)
        m_error = QStringLiteral("phoc's output did not come up at %1x%2: ")
                          .arg(m_output.width())
                          .arg(m_output.height())
                + log();
}

QList<Desktop::Output> HeadlessPhoc::outputs() const
{
    // Answered from the requested size without asking phoc, so it describes a real output only
    // once the constructor has set m_ready.
    return {{QStringLiteral("HEADLESS-1"), layout(), 1}};
}
