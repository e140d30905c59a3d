/*
 * Implements the transfer and connection presenter interfaces on a terminal. Each line and error
 * first closes an open progress line, so a bar drawn with a carriage return and no newline is
 * never mixed into other output. Questions are answered at once by the flags in Options, or read
 * from standard input on a worker queue whose result is posted back to the run loop. A shared
 * alive flag, cleared in the destructor, drops answers that arrive after the presenter is gone,
 * and a shared stop flag ends a pending read. Notices posted under ShowMessageNot are printed
 * unless they carry a stored file.
 */
#include "app/console/ConsolePresenter.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "common/NotificationObjects.h"
#include "foundation/DisplayName.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferMessages.h"

namespace orbisend {

// m_terminal is fixed here: with standard output redirected to a file or pipe no progress bar is
// ever drawn.
ConsolePresenter::ConsolePresenter(RunLoop& loop, NotificationCenter& center, Options options)
    : m_loop(loop)
    , m_options(options)
    , m_terminal(::isatty(STDOUT_FILENO) != 0)
    , m_notices(center, std::string(ShowMessageNot), [this](const Notification& note) {
        // A stored file has its own line from the receiving events.
        const std::optional<Notice> notice = noticeOf(note.object);
        // Notifications whose object is not a notice are ignored.
        if (!notice || !notice->storedFile.empty())
            return;
        if (notice->kind == NoticeKind::Error)
            error(notice->text);
        else
            line(notice->text);
    })
{ }

// Clearing alive makes answers already posted to the loop do nothing; setting stop makes a waiting
// readLine return nullopt at its next poll, within about 100 ms.
ConsolePresenter::~ConsolePresenter()
{
    *m_alive = false;
    m_stopInput->store(true);
}

void ConsolePresenter::finishProgressLine()
{
    if (m_progressLineOpen) {
        std::fputc('\n', stdout);
        m_progressLineOpen = false;
    }
}

void ConsolePresenter::line(const std::string& text)
{
    finishProgressLine();
    std::fprintf(stdout, "%s\n", terminalSafe(text).c_str());
    std::fflush(stdout);
}

void ConsolePresenter::error(const std::string& text)
{
    finishProgressLine();
    std::fprintf(stderr, "error: %s\n", terminalSafe(text).c_str());
    std::fflush(stderr);
}

void ConsolePresenter::itemProgress(const std::string& verb, std::uint64_t done, std::uint64_t total)
{
    // A new total, or a done within the first chunk, starts timing a new item even off a terminal,
    // so speed is measured from that item's start; two items of the same size are told apart by
    // the second one's first chunk.
    if (total != m_lastTotal || done <= TransferMessages::mediaChunkSize) {
        m_itemStart = std::chrono::steady_clock::now();
        m_lastTotal = total;
    }
    if (!m_terminal)
        return;
    // Redrawn ten times a second at most, and at the end: a line per 5000-byte chunk would cost
    // a terminal write each.
    const auto now = std::chrono::steady_clock::now();
    // A redraw is skipped only while the item is unfinished, a bar is already open and the last
    // draw is under 100 ms old, so the final done == total is always drawn.
    if (done < total && m_progressLineOpen && now - m_lastDrawn < std::chrono::milliseconds(100))
        return;
    m_lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - m_itemStart).count();
    const double speed = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    // A zero total shows a full bar. Example: done 2500 of 10000 gives 0.25, 7 of 30 cells filled
    // (7.5 truncated), and time left is the 7500 remaining bytes divided by the speed.
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const double left = speed > 0.0 ? static_cast<double>(total - std::min(total, done)) / speed : 0.0;
    constexpr int width = 30;
    const int filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    // The carriage return draws over the previous bar on the same line.
    std::fprintf(stdout, "\r%s [%s] %6.2f%% %s/%s %s/s %s ", verb.c_str(), bar.c_str(), fraction * 100.0,
        TransferMessages::formattedFileSize(done).c_str(), TransferMessages::formattedFileSize(total).c_str(),
        TransferMessages::formattedFileSize(static_cast<std::uint64_t>(speed)).c_str(),
        localizedFormat("%.0fs left", {left}).c_str());
    std::fflush(stdout);
    m_progressLineOpen = true;
}

void ConsolePresenter::ask(const std::string& question, std::function<void(bool yes)> answered)
{
    finishProgressLine();
    std::fprintf(stdout, "%s [y/N] ", terminalSafe(question).c_str());
    std::fflush(stdout);
    if (!m_input)
        m_input = std::make_unique<WorkQueue>("terminal input");
    // The worker gets only a weak copy of alive, so it never keeps the flag alive or answers a
    // presenter that has gone.
    std::weak_ptr<bool> alive = m_alive;
    m_input->async([this, alive, stop = m_stopInput, answered = std::move(answered)] {
        const std::optional<std::string> reply = readLine(*stop);
        if (!reply)
            return; // the program is ending; nobody waits for the answer
        // Only a reply starting with y or Y is yes; an empty line or end of input reads as no,
        // matching the [y/N] default.
        const bool yes = !reply->empty() && ((*reply)[0] == 'y' || (*reply)[0] == 'Y');
        m_loop.post([alive, answered, yes] {
            if (!alive.expired())
                answered(yes);
        });
    });
}

// One line of standard input, read so that the program can end while a question waits: the
// wait is cut into short polls that check the stop flag, and the worker's join never hangs.
std::optional<std::string> ConsolePresenter::readLine(const std::atomic<bool>& stop)
{
    // Bytes past 256 are still read and dropped, so an overlong line still ends at its newline.
    constexpr std::size_t longestAnswer = 256;
    std::string reply;
    while (!stop.load()) {
        pollfd input {STDIN_FILENO, POLLIN, 0};
        // A 100 ms timeout, so the stop flag is checked about ten times a second while no input
        // comes.
        const int ready = ::poll(&input, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll failure other than an interruption ends the read with whatever was gathered.
        if (ready < 0)
            return reply;
        if (ready == 0)
            continue;
        char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 is end of input and ends the line like a newline.
        if (count <= 0 || byte == '\n')
            return reply;
        if (reply.size() < longestAnswer)
            reply += byte;
    }
    return std::nullopt;
}

void ConsolePresenter::showConfirmation(const std::string& text, ConfirmationTag tag)
{
    // Sending confirmations follow sendWithoutAsking; every other tag follows acceptOffers.
    const bool automatic = tag == ConfirmationTag::Sending ? m_options.sendWithoutAsking : m_options.acceptOffers;
    if (automatic) {
        line(text + " yes");
        // The automatic answer is button index 1, where a typed no gives 0; it is posted so the
        // caller returns before the answer arrives.
        m_loop.post([this, tag, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired() && m_answer)
                m_answer(tag, 1);
        });
        return;
    }
    ask(text, [this, tag](bool yes) {
        if (m_answer)
            m_answer(tag, yes ? 1 : 0);
    });
}

void ConsolePresenter::queueAlert(const std::string& body, const std::optional<std::string>&,
    std::function<void()> cancelAction, std::vector<QueuedAlertButton>)
{
    // The command line never asks to cancel; what reaches here is information.
    line(body);
    // The cancel action still runs, posted to the loop instead of waiting for a button.
    if (cancelAction)
        m_loop.post(std::move(cancelAction));
}

void ConsolePresenter::showAlert(const std::string& title, const std::string& message)
{
    error(title + ": " + message);
}

void ConsolePresenter::showTimedNotice(const std::string& body, NoticeKind kind, double)
{
    if (kind == NoticeKind::Error)
        error(body);
    else
        line(body);
}

void ConsolePresenter::showActivity(const std::string& label) { line(label); }

void ConsolePresenter::setPeer(const std::string& name, bool isPad)
{
    line(localizedFormat("peer: %@ (%@)", {name, localized(isPad ? "tablet" : "phone")}));
}

void ConsolePresenter::addToDisplayQueue(const std::string& body, std::vector<AlertButton> buttons)
{
    // Yields the action of the first button of the given kind, or an empty function when none has
    // it.
    const auto find = [&](AlertButtonKind kind) -> std::function<void()> {
        for (const AlertButton& button : buttons)
            if (button.kind == kind)
                return button.action;
        return {};
    };
    std::function<void()> accept = find(AlertButtonKind::Positive);
    std::function<void()> decline = find(AlertButtonKind::Destructive);
    // With acceptPeers the decline action never runs and nothing is read from the terminal.
    if (m_options.acceptPeers) {
        line(body + " yes");
        if (accept)
            m_loop.post(accept);
        return;
    }
    ask(body, [accept, decline](bool yes) {
        if (yes && accept)
            accept();
        else if (!yes && decline)
            decline();
    });
}

} // namespace orbisend
