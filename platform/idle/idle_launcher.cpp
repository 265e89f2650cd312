/*
 * Turns reports of idleness and input into starting and ending one saver process. The reports
 * update m_clock and m_policy; decide(), which the loop runs after its dispatch, then puts the
 * question to the inhibitors and starts the saver if none holds it off. showSaver() skips that
 * question, but both ways meet in startSaverChild(), and the child's end comes back through
 * saverEnded(). finish() begins the shutdown, and quitOnceFinished() quits the loop once neither
 * the saver nor the source is still awaited.
 */
#include "idle_launcher.h"

#include "idle_exit_status.h"
#include "idle_messages.h"

#include <algorithm>
#include <utility>

namespace {

IdleClock::TimePoint now()
{
    return std::chrono::steady_clock::now();
}

} // namespace

IdleLauncher::IdleLauncher(EventLoop &loop, const std::string &saverProgram,
                           std::chrono::seconds timeout)
    : m_loop(loop)
    , m_clock(timeout)
    , m_saver(loop, saverProgram, "/S",
              [this](std::chrono::steady_clock::duration ran) { saverEnded(ran); })
{
    m_loop.add(m_saver);
    m_loop.afterDispatch([this] { decide(); });
}

IdleLauncher::~IdleLauncher()
{
    // The hook and both timers capture this, so they leave the loop before the members they use
    // are destroyed.
    m_loop.afterDispatch(nullptr);
    m_loop.cancelTimer(m_idleAgainTimer);
    m_loop.cancelTimer(m_freshCount);
    m_loop.remove(m_saver);
}

void IdleLauncher::addInhibitor(Inhibitor &inhibitor)
{
    // m_answers has one slot per inhibitor, so a round under way would miss the new one. Dropping
    // it lets decide() ask them all again.
    cancelQuestions();
    m_inhibitors.push_back(&inhibitor);
}

void IdleLauncher::finish(int status)
{
    if (m_finishStatus)
        return;
    m_finishStatus = status;
    cancelQuestions();
    // The saver ends, and the source puts its server's settings back, side by side.
    m_waitingForSource = m_source != nullptr;
    // m_waitingForSource is set before this call, so a saver that ends at once cannot quit the
    // loop while the source still has settings to put back.
    m_saver.stop();
    if (m_source)
        m_source->putBack([this] {
            m_waitingForSource = false;
            quitOnceFinished();
        });
    quitOnceFinished();
}

void IdleLauncher::quitOnceFinished()
{
    if (m_finishStatus && !m_saver.isRunning() && !m_waitingForSource)
        m_loop.quit(*m_finishStatus);
}

IdleStatus IdleLauncher::status() const
{
    IdleStatus status;
    if (m_source) {
        status.source = m_source->name();
        m_source->describeInhibitors(status.inhibitors);
    }
    status.timeout = m_clock.timeout();
    status.idle = saverShows() || m_clock.idle(now());
    status.idleFor = sessionIdleFor();
    status.saverShows = saverShows();
    status.saverShownFor = saverShownFor();
    for (const Inhibitor *inhibitor : m_inhibitors)
        inhibitor->describe(status.inhibitors);
    return status;
}

void IdleLauncher::userIdle()
{
    m_clock.sourceIdle(now());
    idleSpellMayStart();
}

void IdleLauncher::idleSpellMayStart()
{
    // The source may report idle while simulated activity is still recent by m_clock; the policy
    // then hears of the spell only when the timer comes back here.
    if (!m_clock.idle(now()))
        waitForIdleAgain();
    else
        m_policy.userIdle();
}

void IdleLauncher::userActive()
{
    m_clock.sourceActive();
    m_loop.cancelTimer(std::exchange(m_idleAgainTimer, 0));
    m_policy.userActive();
}

void IdleLauncher::sourceLost(const std::string &what)
{
    printIdleLine(what);
    finish(IdleExitNoSource);
}

void IdleLauncher::inhibitionMayHaveEnded()
{
    m_policy.inhibitionMayHaveEnded();
    // Answers given before the change would tell of the time before it.
    cancelQuestions();
}

std::chrono::seconds IdleLauncher::saverShownFor() const
{
    return saverShows() ? std::chrono::floor<std::chrono::seconds>(now() - m_saverStartedAt)
                        : std::chrono::seconds(0);
}

std::chrono::seconds IdleLauncher::sessionIdleFor() const
{
    // Any input ends the saver, so the session is idle while it shows, whatever the source says:
    // on X11 the saver's own parking of the pointer counts as input to the server.
    if (saverShows())
        return std::chrono::floor<std::chrono::seconds>(now() - m_idleSinceShown);
    return m_clock.idleFor(now());
}

bool IdleLauncher::showSaver(std::string *error)
{
    return saverShows() || startSaverChild(error);
}

void IdleLauncher::endSaver()
{
    if (saverShows())
        m_saver.stop();
}

void IdleLauncher::simulateUserActivity()
{
    m_clock.activitySimulated(now());
    // A spell of its own begins, which may bring a saver again.
    m_policy.userActive();
    endSaver();
    waitForIdleAgain();
}

bool IdleLauncher::lockSession()
{
    // True means that the lock handler was called, not that the session is locked.
    if (!m_lock)
        return false;
    m_lock();
    return true;
}

void IdleLauncher::decide()
{
    if (m_finishStatus)
        return;
    if (!m_policy.wantsAnswers())
        cancelQuestions();
    else if (m_answers.empty())
        askInhibitors();
    // Those that know at once have answered already.
    const auto answered = [](const std::optional<bool> &answer) { return answer.has_value(); };
    // Without inhibitors the list is empty: all_of gives true and any_of false, so the saver may
    // start in this same pass. With answers {no, none yet} nothing is decided; {no, yes} counts as
    // held.
    if (m_policy.wantsAnswers() && std::all_of(m_answers.begin(), m_answers.end(), answered)) {
        const bool held = std::any_of(m_answers.begin(), m_answers.end(),
                                      [](const std::optional<bool> &answer) { return *answer; });
        m_answers.clear();
        if (m_policy.answered(held))
            startSaver();
    }

    if (m_policy.countsAfresh() && !m_freshCount) {
        m_freshCount = m_loop.startTimer(m_clock.timeout(), [this] {
            m_freshCount = 0;
            m_policy.freshCountElapsed();
        });
    } else if (!m_policy.countsAfresh() && m_freshCount) {
        m_loop.cancelTimer(std::exchange(m_freshCount, 0));
    }
}

void IdleLauncher::askInhibitors()
{
    // The slots must exist before the first ask(), since an inhibitor may answer inside that call.
    // An answer that comes after cancelQuestions() emptied the list fails the bounds check and is
    // dropped.
    m_answers.assign(m_inhibitors.size(), std::nullopt);
    for (std::size_t i = 0; i < m_inhibitors.size(); ++i)
        m_inhibitors[i]->ask([this, i](bool holds) {
            if (i < m_answers.size())
                m_answers[i] = holds;
        });
}

void IdleLauncher::cancelQuestions()
{
    if (m_answers.empty())
        return;
    m_answers.clear();
    for (Inhibitor *inhibitor : m_inhibitors)
        inhibitor->cancel();
}

void IdleLauncher::startSaver()
{
    std::string error;
    if (startSaverChild(&error))
        return;
    printIdleLine(error);
    // As a saver that failed at once: not tried again in this spell.
    m_policy.saverStarted();
    m_policy.saverEnded(std::chrono::steady_clock::duration::zero());
}

bool IdleLauncher::startSaverChild(std::string *error)
{
    if (!m_saver.start(error))
        return false;
    m_saverStartedAt = now();
    // Fixes the start of the idle time while the clock still knows it. With 600 s idle at the
    // start, sessionIdleFor() gives 630 s after the saver has run for 30 s, even if the source has
    // reported input since.
    m_idleSinceShown = m_saverStartedAt - m_clock.idleFor(m_saverStartedAt);
    m_policy.saverStarted();
    if (m_saverChanged)
        m_saverChanged(true);
    if (m_saverWatcher)
        m_saverWatcher(true);
    return true;
}

void IdleLauncher::saverEnded(std::chrono::steady_clock::duration ran)
{
    m_policy.saverEnded(ran);
    if (m_saverChanged)
        m_saverChanged(false);
    if (m_saverWatcher)
        m_saverWatcher(false);
    // Comes last, so that both listeners hear of the saver's end before the loop is told to quit.
    quitOnceFinished();
}

void IdleLauncher::waitForIdleAgain()
{
    m_loop.cancelTimer(std::exchange(m_idleAgainTimer, 0));
    const std::optional<IdleClock::TimePoint> at = m_clock.idleAgainAt(now());
    if (!at)
        return;
    // Rounded up so as not to wake early: with 1.2 ms left, a 1 ms timer would find the session
    // not yet idle and have to be set again.
    m_idleAgainTimer
            = m_loop.startTimer(std::chrono::ceil<std::chrono::milliseconds>(*at - now()), [this] {
                  m_idleAgainTimer = 0;
                  idleSpellMayStart();
              });
}
