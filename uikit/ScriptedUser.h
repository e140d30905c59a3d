#pragma once

#include <QPointF>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/RunLoop.h"
#include "uikit/Geometry.h"

namespace orbisend::ui {

class View;
class Window;

// Acts as a user would, from a script of steps, one a line ('#' starts a comment):
//   tap TEXT          taps the middle of the front view showing TEXT (waiting for it first)
//   tap-row TEXT      the same, counting only table rows (when a title shows the same text)
//   type TEXT         types TEXT into the field that has the keyboard
//   hold TEXT         presses it for a second and a half, then lifts
//   wait TEXT         waits until a view shows TEXT
//   locate TEXT       waits for it, then prints where its middle is in the desktop window's
//                     pixels ("at X,Y"), for a pointer outside the program to click
//   locate-row TEXT   the same, counting only table rows
//   gone TEXT         waits until no view shows TEXT
//   drop PATH...      drags the files (paths apart by blanks) from outside onto the middle of
//                     the window and lets them go; fails when the window refuses them
//   scroll TEXT DY    turns the wheel by DY points over the view showing TEXT (up is negative)
//   key escape|return|space|tab
//   turn portrait|landscape
//   minimize          puts the window away, as its title bar's button does
//   screenshot FILE   saves the window as PNG
//   sleep SECONDS
//   timeout SECONDS   how long later steps wait for their view (30 s to begin with)
//   say TEXT          prints TEXT
//   quit [CODE]       ends the run
// A view shows TEXT when its text, title or accessibility label equals it; '*' in TEXT stands
// for any run of characters. Only views a touch would reach count: shown (not mid-fade), on
// screen, in front.
// Taps and keys travel as the desktop's mouse and key events through the window's widgets.
class ScriptedUser {
public:
    struct Step {
        int line = 0;
        std::string verb;
        std::string text;
        double number = 0;
    };
    using Report = std::function<void(const std::string& line)>;
    // How the run ended: the quit step's code, or 1 with a message when a step failed.
    using Finished = std::function<void(int code, const std::string& failure)>;

    static Result<std::vector<Step>> parse(std::string_view script);

    ScriptedUser(Window& window, std::vector<Step> steps, Report report, Finished finished);
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    void start();
    bool isRunning() const { return m_running; }

    // The front view a touch would reach that shows text, or null.
    static View* findShowing(Window& window, const std::string& text, bool rowsOnly = false);
    static bool matches(std::string_view pattern, std::string_view text);

private:
    void next();
    void poll();
    bool act(const Step& step, bool& done);
    void fail(const std::string& message);

    Window& m_window;
    std::vector<Step> m_steps;
    Report m_report;
    Finished m_finished;
    std::size_t m_index = 0;
    double m_stepStarted = 0;
    double m_timeout = 30;
    bool m_holding = false;
    Point m_holdPoint;
    bool m_running = false;
    QPointF m_lastLocated {-1, -1};
    int m_stillPolls = 0;
    Timer m_timer;
};

} // namespace orbisend::ui
