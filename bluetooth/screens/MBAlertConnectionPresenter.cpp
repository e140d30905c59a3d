/*
 * Puts each connection question into the toolkit's queued alert. When a notifier is set and the
 * main window is not active, it also raises the window's attention and mirrors the question as a
 * desktop notification. Both routes share one Question through shared_ptr captures, so it lives as
 * long as either can still answer. Its answered flag makes the first answer the only one: that
 * answer withdraws the notification and runs the chosen button's action.
 */
#include "bluetooth/screens/MBAlertConnectionPresenter.h"

#include <memory>
#include <optional>

#include "foundation/Localization.h"
#include "platform/device/DesktopNotifier.h"
#include "uikit/MBAlertView.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

// One question, answered once, from the window or from the desktop.
struct Question {
    std::vector<AlertButton> buttons;
    bool answered = false;
    ui::WeakView<ui::MBAlertView> alert;
    DesktopNotifier* notifier = nullptr;

    void answer(std::size_t index)
    {
        // A second answer, coming from the other route, and an index past the buttons both do
        // nothing.
        if (answered || index >= buttons.size())
            return;
        answered = true;
        if (notifier)
            notifier->withdraw();
        const std::function<void()> action = buttons[index].action;
        if (action)
            action();
    }
};

} // namespace

void MBAlertConnectionPresenter::addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons)
{
    auto question = std::make_shared<Question>(Question {std::move(buttons), false, {}, m_notifier});
    ui::MBAlertView* alert = ui::MBAlertView::alertWithBody(body, "", {});
    question->alert = alert;
    std::optional<std::size_t> accepts;
    std::optional<std::size_t> declines;
    for (std::size_t index = 0; index < question->buttons.size(); ++index) {
        const AlertButton& button = question->buttons[index];
        // The first positive button is what the desktop's accept stands for; declines ends on the
        // last destructive one, and each destructive button is handed Escape as it is added.
        if (button.kind == AlertButtonKind::Positive && !accepts)
            accepts = index;
        if (button.kind == AlertButtonKind::Destructive)
            declines = index;
        alert->addButtonWithText(
            button.text, static_cast<int>(button.kind), [question, index] { question->answer(index); });
        // Escape says no to the question, and nothing to what lies behind it.
        if (declines == index)
            alert->setLastButtonAnswersEscape();
    }
    alert->addToDisplayQueue();

    ui::Window* window = ui::Window::mainWindow();
    // With no notifier, no main window, or an active window, the alert alone asks.
    if (!m_notifier || !window || window->isActive())
        return;
    window->requestAttention();
    std::vector<DesktopNotifier::Action> actions;
    if (accepts)
        actions.push_back({"accept", question->buttons[*accepts].text});
    if (declines)
        actions.push_back({"decline", question->buttons[*declines].text});
    m_notifier->notify(
        localized("Program"), body, std::move(actions), [question, accepts, declines](const std::string& key) {
            // Any key other than accept or decline means the notification itself was clicked; so
            // does accept or decline when there is no such button.
            const std::optional<std::size_t> chosen = key == "accept" ? accepts
                : key == "decline"                                    ? declines
                                                                      : std::nullopt;
            if (!chosen) {
                // The notification itself: the window comes forward with the question.
                if (ui::Window* main = ui::Window::mainWindow())
                    main->bringToFront();
                return;
            }
            question->answer(*chosen);
            // An answer from the desktop leaves the alert on screen, so it is dismissed here if
            // the weak view still holds it.
            if (ui::MBAlertView* shown = question->alert.get())
                shown->dismiss();
        });
}

} // namespace orbisend
