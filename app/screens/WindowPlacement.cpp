/*
 * Remembers one window's desktop frame and orientation in a property list, and restores it at
 * start. With a folder of open windows, it also keeps the window off the frames that other running
 * processes recorded there. restore places the window from the saved file or centres it, then
 * moves it clear of others and writes this process's own entry. save drops that entry and writes
 * the frame for the next start. The entries and the saved file use the same x, y, width and height
 * keys, but only save adds landscape.
 */
#include "app/screens/WindowPlacement.h"

#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Numbers.h"
#include "foundation/PropertyList.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

// Written as this process's entry, then read back by otherWindows in other processes.
Value placeOf(const ui::Rect& frame)
{
    Value::Dictionary place;
    place["x"] = Value(frame.x);
    place["y"] = Value(frame.y);
    place["width"] = Value(frame.width);
    place["height"] = Value(frame.height);
    return Value(std::move(place));
}

// The comparisons are strict, so frames that only share an edge do not overlap: one ending at maxX
// 100 and another starting at x 100 are clear.
bool overlaps(const ui::Rect& one, const ui::Rect& other)
{
    return one.x < other.maxX() && other.x < one.maxX() && one.y < other.maxY() && other.y < one.maxY();
}

// Edges may coincide with the area's edges.
bool inside(const ui::Rect& frame, const ui::Rect& area)
{
    return frame.x >= area.x && frame.y >= area.y && frame.maxX() <= area.maxX() && frame.maxY() <= area.maxY();
}

// The frames of the other running windows; entries of processes that ended are removed.
std::vector<ui::Rect> otherWindows(const std::filesystem::path& folder)
{
    std::vector<ui::Rect> frames;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        // Skips names whose stem is not a positive number, this process's own entry, and anything
        // that is not a .plist.
        const std::optional<int> process = parseInteger<int>(entries->path().stem().string());
        if (!process || *process <= 0 || *process == ::getpid() || entries->path().extension() != ".plist")
            continue;
        // Signal 0 only probes for the process. Only ESRCH removes the entry; other errors, such
        // as lacking permission, keep the window counted.
        if (::kill(*process, 0) != 0 && errno == ESRCH) {
            removeIfExists(entries->path());
            continue;
        }
        const Result<Value> stored = PropertyList::read(entries->path());
        if (!stored || stored->asDictionary() == nullptr)
            continue;
        const Value& place = *stored;
        const ui::Rect frame {
            place["x"].toDouble(), place["y"].toDouble(), place["width"].toDouble(), place["height"].toDouble()};
        if (frame.width > 0 && frame.height > 0)
            frames.push_back(frame);
    }
    return frames;
}

} // namespace

WindowPlacement::WindowPlacement(std::filesystem::path file, std::filesystem::path openWindows)
    : m_file(std::move(file))
    , m_openWindows(std::move(openWindows))
{ }

// The remembered place comes first, so the clearance check and the recorded entry both use the
// final frame.
bool WindowPlacement::restore(ui::Window& window, bool keepSize) const
{
    const bool remembered = placeRemembered(window, keepSize);
    keepClearOfOthers(window);
    return remembered;
}

std::filesystem::path WindowPlacement::ownEntry() const
{
    return m_openWindows / (std::to_string(::getpid()) + ".plist");
}

void WindowPlacement::keepClearOfOthers(ui::Window& window) const
{
    // Without a folder, nothing is avoided and no entry is written.
    if (m_openWindows.empty())
        return;
    const std::vector<ui::Rect> others = otherWindows(m_openWindows);
    const ui::Rect area = ui::Window::desktopArea();
    const ui::Rect current = window.desktopFrame();
    const auto clear = [&](const ui::Rect& frame) {
        return std::none_of(
            others.begin(), others.end(), [&](const ui::Rect& other) { return overlaps(frame, other); });
    };
    // Candidates go right of, left of and below each other window, in that order, and the first
    // that lies inside the desktop and covers no one wins. For example, beside a window at x 100
    // with width 400, the right candidate starts at 100 + 400 + 16 = 516.
    if (!clear(current)) {
        // Beside one of them on the screen, else a step below and right of the last one.
        std::vector<ui::Rect> candidates;
        for (const ui::Rect& other : others) {
            candidates.push_back({other.maxX() + gap, other.y, current.width, current.height});
            candidates.push_back({other.x - gap - current.width, other.y, current.width, current.height});
            candidates.push_back({other.x, other.maxY() + gap, current.width, current.height});
        }
        const auto free = std::find_if(candidates.begin(), candidates.end(),
            [&](const ui::Rect& frame) { return inside(frame, area) && clear(frame); });
        if (free != candidates.end()) {
            window.setDesktopFrame(*free);
        } else {
            // When others is empty, clear(current) is true, so others has at least one frame here.
            // The cascaded frame is not checked against the desktop or other windows.
            ui::Rect cascaded = others.back();
            cascaded.x += cascadeStep;
            cascaded.y += cascadeStep;
            cascaded.width = current.width;
            cascaded.height = current.height;
            window.setDesktopFrame(cascaded);
        }
    }
    // The entry is written even when the window did not move, so later starts avoid it; a failed
    // write is only logged.
    std::error_code ignored;
    std::filesystem::create_directories(m_openWindows, ignored);
    if (const Status written = PropertyList::write(ownEntry(), placeOf(window.desktopFrame())); !written)
        Log::write("open window not recorded: %s", written.error().c_str());
}

bool WindowPlacement::placeRemembered(ui::Window& window, bool keepSize) const
{
    std::error_code error;
    if (std::filesystem::exists(m_file, error)) {
        const Result<Value> stored = PropertyList::read(m_file);
        if (stored && stored->asDictionary() != nullptr) {
            const Value& place = *stored;
            ui::Rect frame {
                place["x"].toDouble(), place["y"].toDouble(), place["width"].toDouble(), place["height"].toDouble()};
            // A window turned since it was left keeps its own size: the old one has the
            // other shape.
            const ui::Rect current = window.desktopFrame();
            // A mismatch, or a file with no landscape key read as false against a landscape
            // window, forces the current size.
            if (place["landscape"].toBool() != ui::isLandscape(window.orientation()))
                keepSize = true;
            if (keepSize) {
                frame.width = current.width;
                frame.height = current.height;
            }
            // When setDesktopFrame refuses the frame, control falls through to centring and the
            // result is false.
            if (window.setDesktopFrame(frame))
                return true;
        } else if (!stored) {
            // A file that reads but holds no dictionary is ignored without a log line.
            Log::write("window place not read: %s", stored.error().c_str());
        }
    }
    window.centerOnDesktop();
    return false;
}

void WindowPlacement::save(const ui::Window& window) const
{
    // The own entry goes first, so the closing window no longer counts as open.
    if (!m_openWindows.empty())
        removeIfExists(ownEntry());
    const ui::Rect frame = window.desktopFrame();
    Value::Dictionary place;
    place["x"] = Value(frame.x);
    place["y"] = Value(frame.y);
    place["width"] = Value(frame.width);
    place["height"] = Value(frame.height);
    place["landscape"] = Value(ui::isLandscape(window.orientation()));
    if (const Status written = PropertyList::write(m_file, Value(std::move(place))); !written)
        Log::write("window place not saved: %s", written.error().c_str());
}

} // namespace orbisend
