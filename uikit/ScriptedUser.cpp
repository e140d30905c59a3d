/*
 * Drives a window from a line-based script as a user would, first parsing the text into steps and
 * then running them on a repeating main-loop timer. Each timer tick hands the current step to act,
 * which either leaves it pending (waiting for a view, a stillness check or elapsed time), marks it
 * done so next moves on and restarts the step clock, or ends the run through fail or quit, which
 * stop the timer and call the finished callback. findShowing collects the views a touch could
 * reach and picks the frontmost whose text matches the glob. Call order is parse, construct, then
 * start.
 */
#include "uikit/ScriptedUser.h"

#include <QWidget>
#include <charconv>
#include <cstdio>
#include <optional>

#include "uikit/BarButtonView.h"
#include "uikit/Label.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"
#include "uikit/Window.h"

namespace orbisend::ui {

namespace {

// Timer period for poll, so a step waiting out the default 30 s timeout gets about 600 tries.
constexpr double pollInterval = 0.05;
// Measured from touch down, because the hold branch restarts the step clock when it presses.
constexpr double holdSeconds = 1.5;
// Checked only after trimming and after blank and comment lines are skipped.
constexpr std::size_t longestLine = 4096;

// Strips spaces, tabs and carriage returns from both ends, so scripts with CRLF line ends parse
// like LF ones; newlines never reach here because parse splits on them.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Accepts only a whole plain decimal from 0 to 1e6: "2.5" gives 2.5, while "2s", "-1" and " 2"
// give nullopt, since from_chars neither skips blanks nor takes a leading '+'.
std::optional<double> number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 1e6)
        return std::nullopt;
    return value;
}

// What a view shows for the script: its own text or title, and its accessibility label.
std::vector<std::string> shownTexts(const View& view)
{
    // A view can yield up to three texts, and findShowing accepts it when any one of them matches.
    std::vector<std::string> texts;
    if (const auto* label = dynamic_cast<const Label*>(&view); label != nullptr && !label->text().empty())
        texts.push_back(label->text());
    if (const auto* bar = dynamic_cast<const BarButtonView*>(&view); bar != nullptr && !bar->item().title().empty())
        texts.push_back(bar->item().title());
    if (!view.accessibilityLabel().empty())
        texts.push_back(view.accessibilityLabel());
    return texts;
}

// Views a user can read: shown, and not (or no longer) fading in or out.
void collect(View& view, std::vector<View*>& order, double alpha = 1.0)
{
    // Opacity multiplies down the tree: a 0.95 parent holding a 0.9 child gives 0.855, so that
    // child and all of its subviews are skipped.
    alpha *= view.alpha();
    if (view.isHidden() || alpha < 0.9)
        return;
    // Pre-order: a parent comes before its subviews and earlier siblings before later ones, which
    // findShowing relies on when it walks the list backwards.
    order.push_back(&view);
    for (View* child : view.subviews())
        collect(*child, order, alpha);
}

bool inTableRow(const View& view)
{
    for (const View* current = &view; current != nullptr; current = current->superview())
        if (dynamic_cast<const TableViewCell*>(current) != nullptr)
            return true;
    return false;
}

// Counts a hit on the view itself, on one of its subviews or on an ancestor, so a label inside a
// control still counts when the hit test returns the control.
bool related(const View* a, const View* b)
{
    return a == b || (a != nullptr && b != nullptr && (a->isDescendantOf(b) || b->isDescendantOf(a)));
}

} // namespace

// Walks with backtracking to the last star. For "Sa*d" against "Saved", "Sa" matches, the star
// sets mark 2, and each mismatch re-enters at mark+1 until 'd' meets the final 'd'. A pattern
// without '*' needs exact equality, and an empty pattern matches only empty text.
bool ScriptedUser::matches(std::string_view pattern, std::string_view text)
{
    // Glob with '*' only: a run of any characters.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the last star swallow one more character and retries from just after it.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty tail, so "Save*" matches "Save".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

View* ScriptedUser::findShowing(Window& window, const std::string& text, bool rowsOnly)
{
    std::vector<View*> order;
    collect(window, order);
    const Rect screen = window.bounds();
    // Reverse order meets subviews before their parents and later siblings before earlier ones, so
    // the first view passing every check is the frontmost match.
    for (auto candidate = order.rbegin(); candidate != order.rend(); ++candidate) {
        View* view = *candidate;
        const std::vector<std::string> texts = shownTexts(*view);
        if (std::none_of(texts.begin(), texts.end(), [&](const std::string& shown) { return matches(text, shown); }))
            continue;
        if (rowsOnly && !inTableRow(*view))
            continue;
        if (!view->isVisibleOnScreen())
            continue;
        // The middle is taken in the space that the window's bounds and hitTest are compared in; a
        // view scrolled partly off screen counts only if its middle is on screen.
        const Point middle = view->convertPointTo(view->bounds().center(), nullptr);
        if (!screen.contains(middle))
            continue;
        // Covered by something in front (an alert's backdrop, a sheet) it does not count.
        if (View* hit = window.hitTest(middle); hit != nullptr && !related(hit, view))
            continue;
        return view;
    }
    return nullptr;
}

Result<std::vector<ScriptedUser::Step>> ScriptedUser::parse(std::string_view script)
{
    std::vector<Step> steps;
    // Counts every line, including blank and comment lines, so errors name the script's own line.
    int lineNumber = 0;
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        const std::string_view raw = script.substr(0, end);
        // A last line with no newline is consumed whole, which ends the loop.
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        ++lineNumber;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        auto problem = [&](const std::string& what) {
            return Error {"script line " + std::to_string(lineNumber) + ": " + what};
        };
        // Any error stops the whole parse; no steps are returned.
        if (line.size() > longestLine)
            return problem("too long");
        // The verb runs up to the first space or tab; with neither, the whole line is the verb and
        // rest stays empty.
        const std::size_t blank = line.find_first_of(" \t");
        Step step;
        step.line = lineNumber;
        step.verb = std::string(line.substr(0, blank));
        const std::string_view rest
            = blank == std::string_view::npos ? std::string_view() : trimmed(line.substr(blank));
        // These verbs keep the rest verbatim, inner blanks included: "tap  Send now" gives the
        // text "Send now".
        if (step.verb == "tap" || step.verb == "tap-row" || step.verb == "hold" || step.verb == "wait"
            || step.verb == "locate" || step.verb == "locate-row" || step.verb == "gone" || step.verb == "screenshot"
            || step.verb == "say" || step.verb == "type" || step.verb == "drop") {
            if (rest.empty())
                return problem(step.verb + " needs a text");
            step.text = std::string(rest);
        } else if (step.verb == "scroll") {
            // The amount is the last blank-separated word, and because number rejects negatives
            // the sign is peeled off here. For "scroll Inbox -120", signedless is nullopt,
            // negative is true, number("120") gives 120, the step gets -120 and the text "Inbox".
            // A single word such as "scroll 50" has no blank and fails.
            const std::size_t last = rest.find_last_of(" \t");
            const std::optional<double> signedless
                = last == std::string_view::npos ? std::nullopt : number(trimmed(rest.substr(last + 1)));
            const bool negative = last != std::string_view::npos && rest.substr(last + 1).starts_with('-');
            const std::optional<double> amount = negative ? number(rest.substr(last + 2)) : signedless;
            if (!amount)
                return problem("scroll needs a text and a number of points");
            step.text = std::string(trimmed(rest.substr(0, last)));
            step.number = negative ? -*amount : *amount;
        } else if (step.verb == "sleep" || step.verb == "timeout") {
            const std::optional<double> seconds = number(rest);
            if (!seconds)
                return problem(step.verb + " needs a number of seconds");
            step.number = *seconds;
        } else if (step.verb == "quit") {
            // A bare quit exits with 0; a fraction such as 1.5 passes here and is truncated by the
            // int cast at quit.
            const std::optional<double> code = rest.empty() ? std::optional<double>(0) : number(rest);
            if (!code || *code > 255)
                return problem("quit takes an exit code");
            step.number = *code;
        } else if (step.verb == "key") {
            // These four names are exactly the ones act maps to key codes.
            if (rest != "escape" && rest != "return" && rest != "space" && rest != "tab")
                return problem("key is escape, return, space or tab");
            step.text = std::string(rest);
        } else if (step.verb == "minimize") {
            if (!rest.empty())
                return problem("minimize takes nothing");
        } else if (step.verb == "turn") {
            if (rest != "portrait" && rest != "landscape")
                return problem("turn is portrait or landscape");
            step.text = std::string(rest);
        } else {
            return problem("unknown step " + step.verb);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Nothing runs until start; the window is held by reference for the whole run.
ScriptedUser::ScriptedUser(Window& window, std::vector<Step> steps, Report report, Finished finished)
    : m_window(window)
    , m_steps(std::move(steps))
    , m_report(std::move(report))
    , m_finished(std::move(finished))
{ }

ScriptedUser::~ScriptedUser() = default;

// Resets the position and step clock so the run begins at the first step; the first poll comes one
// pollInterval later.
void ScriptedUser::start()
{
    m_running = true;
    m_index = 0;
    m_stepStarted = RunLoop::main().now();
    m_timer = Timer::repeating(RunLoop::main(), pollInterval, [this] { poll(); });
}

// Reports exit code 1 with the message; the timer is stopped first so no later tick acts.
void ScriptedUser::fail(const std::string& message)
{
    m_running = false;
    m_timer.invalidate();
    if (m_finished)
        m_finished(1, message);
}

// Restarting the clock makes each step's timeout and sleep count from that step's own start.
void ScriptedUser::next()
{
    ++m_index;
    m_stepStarted = RunLoop::main().now();
}

void ScriptedUser::poll()
{
    if (!m_running)
        return;
    // Running off the end reports "script: done" but does not call the finished callback; only
    // quit and fail do.
    if (m_index >= m_steps.size()) {
        m_running = false;
        m_timer.invalidate();
        if (m_report)
            m_report("script: done");
        return;
    }
    const Step step = m_steps[m_index];
    bool done = false;
    // False means fail or quit already ended the run, so the index must not move.
    if (!act(step, done))
        return;
    if (done)
        next();
}

// One try at a step; false when the run ended. done: the step is over.
bool ScriptedUser::act(const Step& step, bool& done)
{
    const double waited = RunLoop::main().now() - m_stepStarted;
    auto report = [&](const std::string& what) {
        if (m_report)
            m_report("script: line " + std::to_string(step.line) + ": " + what);
    };
    const bool needsView = step.verb == "tap" || step.verb == "tap-row" || step.verb == "hold" || step.verb == "wait"
        || step.verb == "locate" || step.verb == "locate-row" || step.verb == "scroll";
    if (needsView || step.verb == "gone") {
        View* view = findShowing(m_window, step.text, step.verb == "tap-row" || step.verb == "locate-row");
        // gone waits while a matching view still shows; every other verb waits while none does.
        const bool waiting = step.verb == "gone" ? view != nullptr : view == nullptr;
        // Once a hold has pressed, it goes on to release even if the view stops showing, because
        // release only needs the stored point.
        if (waiting && !(step.verb == "hold" && m_holding)) {
            // With the default 30 s, a tap whose text never appears fails about 30 s after its
            // step began, as "does not show after 30 s".
            if (waited > m_timeout) {
                fail("script line " + std::to_string(step.line) + ": \"" + step.text + "\" "
                    + (step.verb == "gone" ? "still shows" : "does not show") + " after "
                    + std::to_string(static_cast<int>(m_timeout)) + " s");
                return false;
            }
            // True with done still false: the same step is tried again on the next tick.
            return true;
        }
        if (step.verb == "wait" || step.verb == "gone") {
            report(step.verb + " \"" + step.text + "\"");
            done = true;
            return true;
        }
        if (step.verb == "locate" || step.verb == "locate-row") {
            // Said once the view stands still, so that a slide or a scroll has ended where the
            // pointer outside will land.
            const QPointF at = m_window.platformPoint(view->convertPointTo(view->bounds().center(), nullptr));
            // The first reading never equals the (-1,-1) reset value, so it counts 0; three more
            // identical readings are needed, so the report comes on the fourth poll at the
            // earliest, about 0.15 s after the first.
            m_stillPolls = at == m_lastLocated ? m_stillPolls + 1 : 0;
            m_lastLocated = at;
            if (m_stillPolls < 3)
                return true;
            // Reset so the next locate step starts its stillness count afresh.
            m_stillPolls = 0;
            m_lastLocated = QPointF(-1, -1);
            report(step.verb + " \"" + step.text + "\" at " + std::to_string(static_cast<int>(at.x())) + ","
                + std::to_string(static_cast<int>(at.y())));
            done = true;
            return true;
        }
        if (step.verb == "tap" || step.verb == "tap-row") {
            report(step.verb + " \"" + step.text + "\"");
            // An offscreen window is never the active one, so a click alone gives a field no
            // keyboard; a tapped field takes it as it would on the desktop.
            auto* field = dynamic_cast<TextField*>(view);
            Window::tapView(*view);
            if (field != nullptr)
                field->becomeFirstResponder();
            done = true;
            return true;
        }
        if (step.verb == "scroll") {
            report("scroll \"" + step.text + "\"");
            const Point middle = view->convertPointTo(view->bounds().center(), nullptr);
            // The sign is flipped before the amount reaches the window's wheel, per the header's
            // rule that up is negative.
            m_window.turnWheel(middle, 0, -step.number);
            done = true;
            return true;
        }
        // hold: down now, up once the time has passed.
        if (!m_holding) {
            report("hold \"" + step.text + "\"");
            m_holding = true;
            m_holdPoint = view->convertPointTo(view->bounds().center(), nullptr);
            m_window.touchDown(m_holdPoint);
            m_stepStarted = RunLoop::main().now();
            return true;
        }
        if (waited < holdSeconds)
            return true;
        m_holding = false;
        m_window.touchUp(m_holdPoint);
        done = true;
        return true;
    }
    if (step.verb == "sleep") {
        // sleep 0 finishes on its first poll.
        done = waited >= step.number;
        return true;
    }
    if (step.verb == "timeout") {
        // Kept across steps, so it governs every later waiting step until another timeout step
        // changes it.
        m_timeout = step.number;
        done = true;
        return true;
    }
    if (step.verb == "say") {
        if (m_report)
            m_report(step.text);
        done = true;
        return true;
    }
    if (step.verb == "screenshot") {
        report("screenshot " + step.text);
        if (!m_window.saveScreenshot(step.text)) {
            fail("script line " + std::to_string(step.line) + ": cannot write " + step.text);
            return false;
        }
        done = true;
        return true;
    }
    if (step.verb == "drop") {
        report("drop " + step.text);
        std::vector<std::string> paths;
        // Splits on single spaces only; for "a.txt  b.png" the second blank leaves " b.png", whose
        // leading blank (position 0) adds nothing, giving two paths. Tabs are not separators.
        for (std::string_view rest = step.text; !rest.empty();) {
            const std::size_t blank = rest.find(' ');
            if (blank != 0)
                paths.emplace_back(rest.substr(0, blank));
            rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
        }
        if (!m_window.dropFiles(paths, m_window.bounds().center())) {
            fail("script line " + std::to_string(step.line) + ": the window refused " + step.text);
            return false;
        }
        done = true;
        return true;
    }
    if (step.verb == "minimize") {
        report("minimize");
        m_window.setMinimized(true);
        done = true;
        return true;
    }
    if (step.verb == "turn") {
        report("turn " + step.text);
        m_window.setOrientation(
            step.text == "landscape" ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait);
        done = true;
        return true;
    }
    if (step.verb == "type") {
        report("type " + step.text);
        QWidget* host = m_window.widget()->window();
        // Without a focused widget in the host window the step fails rather than sending the text
        // nowhere.
        if (host->focusWidget() == nullptr) {
            fail("script line " + std::to_string(step.line) + ": no field has the keyboard");
            return false;
        }
        // Key code 0: the characters travel in the event's text alone.
        m_window.pressKey(0, Qt::NoModifier, QString::fromStdString(step.text));
        done = true;
        return true;
    }
    if (step.verb == "key") {
        report("key " + step.text);
        // Tab is the fallback, because parse lets only these four names through.
        const int key = step.text == "escape" ? Qt::Key_Escape
            : step.text == "return"           ? Qt::Key_Return
            : step.text == "space"            ? Qt::Key_Space
                                              : Qt::Key_Tab;
        // The text sent with each key: a blank for space, "\r" for return, "\t" for tab and none
        // for escape.
        m_window.pressKey(key, Qt::NoModifier,
            key == Qt::Key_Space        ? QStringLiteral(" ")
                : key == Qt::Key_Return ? QStringLiteral("\r")
                : key == Qt::Key_Tab    ? QStringLiteral("\t")
                                        : QString());
        done = true;
        return true;
    }
    // quit
    report("quit");
    m_running = false;
    m_timer.invalidate();
    if (m_finished)
        m_finished(static_cast<int>(step.number), "");
    // False tells poll that the run has ended, so it must not call next.
    return false;
}

} // namespace orbisend::ui
