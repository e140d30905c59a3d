/*
 * Presses one button of each queued alert without asking anyone: the first of the configured kind,
 * else the last, logging the choice and running its action on a later loop turn.
 */
#include "bluetooth/AutoAnswerAlertPresenter.h"

#include <algorithm>

#include "foundation/Log.h"

namespace orbisend {

AutoAnswerAlertPresenter::AutoAnswerAlertPresenter(AlertButtonKind answer, RunLoop& loop)
    : m_answer(answer)
    , m_loop(loop)
{ }

void AutoAnswerAlertPresenter::addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons)
{
    if (buttons.empty())
        return;
    auto chosen
        = std::find_if(buttons.begin(), buttons.end(), [&](const AlertButton& b) { return b.kind == m_answer; });
    if (chosen == buttons.end())
        chosen = buttons.end() - 1;
    Log::write("%s -> %s", body.c_str(), chosen->text.c_str());
    // Posted rather than run here, so the caller returns before the answer acts.
    m_loop.post([action = std::move(chosen->action)] {
        if (action)
            action();
    });
}

} // namespace orbisend
