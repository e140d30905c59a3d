#pragma once

#include "bluetooth/ConnectionAlertPresenter.h"
#include "foundation/RunLoop.h"

namespace orbisend {

// Answers every question by itself, for the command line and unattended runs: the first button
// of the chosen kind is pressed on the next turn of the loop, and the question and the answer
// are logged. An alert without such a button gets its last button.
class AutoAnswerAlertPresenter final : public ConnectionAlertPresenter {
public:
    explicit AutoAnswerAlertPresenter(AlertButtonKind answer, RunLoop& loop = RunLoop::main());
    void addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons) override;
    bool answeredByAPerson() const override { return false; }

private:
    AlertButtonKind m_answer;
    RunLoop& m_loop;
};

} // namespace orbisend
