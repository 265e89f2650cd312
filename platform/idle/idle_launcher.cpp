#include "idle_launcher.h"

#include "idle_exit_status.h"
#include "idle_messages.h"

#include <algorithm>

IdleLauncher::IdleLauncher(EventLoop &loop, const std::string &saverProgram,
                           std::chrono::seconds timeout)
    : m_loop(loop)
    , m_timeout(timeout)
    , m_saver(loop, saverProgram, "/S", [this](std::chrono::steady_clock::duration ran) {
        m_policy.saverEnded(ran);
        if (m_finishStatus)
            m_loop.quit(*m_finishStatus);
    })
{
    m_loop.add(m_saver);
    m_loop.afterDispatch([this] { decide(); });
}

IdleLauncher::~IdleLauncher()
{
    m_loop.afterDispatch(nullptr);
    m_loop.cancelTimer(m_freshCount);
    m_loop.remove(m_saver);
}

void IdleLauncher::addInhibitor(Inhibitor &inhibitor)
{
    cancelQuestions();
    m_inhibitors.push_back(&inhibitor);
}

void IdleLauncher::finish(int status)
{
    if (m_finishStatus)
        return;
    m_finishStatus = status;
    cancelQuestions();
    if (!m_saver.stop())
        m_loop.quit(status);
}

void IdleLauncher::userIdle()
{
    m_policy.userIdle();
}

void IdleLauncher::userActive()
{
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

void IdleLauncher::decide()
{
    if (m_finishStatus)
        return;
    if (!m_policy.wantsAnswers()) {
        cancelQuestions();
    } else if (!m_answers.empty()
               && std::all_of(
                       m_answers.begin(), m_answers.end(),
                       [](const std::optional<bool> &answer) { return answer.has_value(); })) {
        const bool held = std::any_of(m_answers.begin(), m_answers.end(),
                                      [](const std::optional<bool> &answer) { return *answer; });
        m_answers.clear();
        if (m_policy.answered(held))
            startSaver();
    }
    if (m_policy.wantsAnswers() && m_answers.empty())
        askInhibitors();

    if (m_policy.countsAfresh() && !m_freshCount) {
        m_freshCount = m_loop.startTimer(m_timeout, [this] {
            m_freshCount = 0;
            m_policy.freshCountElapsed();
        });
    } else if (!m_policy.countsAfresh() && m_freshCount) {
        m_loop.cancelTimer(m_freshCount);
        m_freshCount = 0;
    }
}

void IdleLauncher::askInhibitors()
{
    // With none to ask, the answers are in at once: the next turn starts the saver.
    if (m_inhibitors.empty()) {
        if (m_policy.answered(false))
            startSaver();
        return;
    }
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
    if (m_saver.start(&error)) {
        m_policy.saverStarted();
        return;
    }
    printIdleLine(error);
    // As a saver that failed at once: not tried again in this spell.
    m_policy.saverStarted();
    m_policy.saverEnded(std::chrono::steady_clock::duration::zero());
}
