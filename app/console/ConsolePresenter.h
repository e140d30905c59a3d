#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bluetooth/ConnectionAlertPresenter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/WorkQueue.h"
#include "transfer/TransferPresenter.h"

namespace orbisend {

// The command line's stand-in for the screens: questions on the terminal (or answered by
// flags), notices and errors as one line each, and on a terminal a progress bar per item with
// bytes, percentage, speed and time left. Without a terminal it writes plain lines only.
class ConsolePresenter final : public TransferPresenter, public ConnectionAlertPresenter {
public:
    struct Options {
        bool acceptOffers = false; // --yes
        bool acceptPeers = false; // --accept-peers
        bool sendWithoutAsking = false;
    };
    using Answer = std::function<void(ConfirmationTag tag, int buttonIndex)>;

    ConsolePresenter(RunLoop& loop, NotificationCenter& center, Options options);
    ~ConsolePresenter() override;

    // Where the answers to confirmations go (the engine's alertView).
    void setAnswerHandler(Answer answer) { m_answer = std::move(answer); }
    // Progress of the item on the wire, from the engine's events.
    void itemProgress(const std::string& verb, std::uint64_t done, std::uint64_t total);
    void finishProgressLine();
    void line(const std::string& text);
    void error(const std::string& text);

    void showConfirmation(const std::string& text, ConfirmationTag tag) override;
    void queueAlert(const std::string& body, const std::optional<std::string>& cancelTitle,
        std::function<void()> cancelAction, std::vector<QueuedAlertButton> buttons) override;
    void showAlert(const std::string& title, const std::string& message) override;
    void showTimedNotice(const std::string& body, NoticeKind kind, double hidesAfter) override;
    void showActivity(const std::string& label) override;
    void hideActivity() override { }
    void startAnimation() override { }
    void stopAnimation() override { }
    void changeProgressBar(float, const std::string&) override { }
    void setThumbnail(const Image&) override { }
    bool showsThumbnails() const override { return false; }
    void setPeer(const std::string& name, bool isPad) override;
    void hidePickerToolbar() override { }
    void restorePickerToolbar() override { }
    void contactsChanged() override { }
    void playSound(Sound) override { }

    void addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons) override;
    bool answeredByAPerson() const override { return !m_options.acceptPeers; }

private:
    // Asks a yes/no question on a background thread so the run loop (and the link's keep-alive)
    // goes on while the user thinks; the answer comes back on the loop.
    void ask(const std::string& question, std::function<void(bool yes)> answered);
    static std::optional<std::string> readLine(const std::atomic<bool>& stop);

    RunLoop& m_loop;
    Options m_options;
    bool m_terminal;
    Answer m_answer;
    ScopedObserver m_notices;
    std::shared_ptr<std::atomic<bool>> m_stopInput = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<WorkQueue> m_input;
    bool m_progressLineOpen = false;
    std::chrono::steady_clock::time_point m_itemStart;
    std::chrono::steady_clock::time_point m_lastDrawn;
    std::uint64_t m_lastTotal = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
