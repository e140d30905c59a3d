/*
 * Holds the helpers the screen benchmarks share: a child process per measured part, the process's
 * peak resident memory, Qt's loop run until a condition holds, and a table scrolled from top to
 * bottom. scrollWhole times each step from setting the offset to the end of one pass over pending
 * events. It then sorts the times to read off the longest, the median and the 99th percentile.
 */
#include "bench/ScreenBenchmark.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "uikit/Label.h"
#include "uikit/TableViewCell.h"

namespace orbisend::bench {

int inChild(const std::function<int()>& work)
{
    // Flushing before fork stops output that is still buffered from being written twice, once by
    // each process; the child flushes again because _Exit skips that flush and all destructors.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = work();
        std::fflush(stdout);
        std::_Exit(code);
    }
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal all give exit code 1.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // VmHWM is stated in kB, so dividing by 1024 gives MiB; the result is 0 if the line is
    // missing.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

bool runUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    // The loop sleeps between events as the app's does: spinning would take one of the
    // machine's two cores from the threads being measured. The tick bounds how late a
    // condition set without an event is seen.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

Scrolled scrollWhole(ui::TableView& table, double stepPoints)
{
    Scrolled result;
    runUntil([] { return true; });
    // Steps stop at end, the height that lies past the frame: with content 1000 high, a frame 700
    // high and steps of 144, the offsets set are 144, 288 and 300, which makes three steps.
    const double end = std::max(0.0, table.contentSize().height - table.frame().height);
    QElapsedTimer clock;
    std::vector<double> steps;
    for (double offset = 0; offset < end; offset += stepPoints) {
        clock.start();
        table.setContentOffset({0, std::min(end, offset + stepPoints)});
        QApplication::processEvents();
        steps.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    if (steps.empty())
        return result;
    std::sort(steps.begin(), steps.end());
    result.longestStep = steps.back();
    // With three steps, the median is index 1 and the 99th percentile is index 3*99/100 = 2, which
    // is the longest step.
    result.typicalStep = steps[steps.size() / 2];
    result.slowStep = steps[steps.size() * 99 / 100];
    result.steps = static_cast<int>(steps.size());
    return result;
}

ui::TableViewCell* PlainRows::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path)
{
    ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (cell == nullptr)
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, "Cell");
    cell->textLabel()->setText("Row " + std::to_string(path.row));
    return cell;
}

} // namespace orbisend::bench
