/*
 * Records frame and alpha changes made between begin and commit, then plays them on main-run-loop
 * timers. Transactions stack, so nested begin and commit pairs work; commit pops the innermost,
 * strips older running tracks for the same view and property, and either lands end values at once
 * or starts a Running entry. That entry has a repeating tick that eases values and a one-shot
 * timer that lands the end values and calls the completion. Tracks hold raw view pointers plus a
 * lifetime pointer, so views destroyed meanwhile are skipped.
 */
#include "uikit/Animator.h"

#include <algorithm>
#include <memory>

#include "foundation/RunLoop.h"
#include "uikit/View.h"

namespace orbisend::ui {
namespace {

struct Track {
    View* view;
    // Expires when the view is destroyed; apply checks it before touching the view.
    std::weak_ptr<int> alive;
    Animator::Property property;
    Rect fromFrame, toFrame;
    double fromAlpha = 0, toAlpha = 0;
};

struct Running {
    std::vector<Track> tracks;
    double start = 0;
    double duration = 0;
    std::function<void(bool)> completion;
    Timer tick;
    Timer finish;
};

struct Transaction {
    double duration = 0;
    double delay = 0;
    std::vector<Track> tracks;
};

std::vector<Transaction>& transactions()
{
    static std::vector<Transaction> stack;
    return stack;
}

std::vector<std::shared_ptr<Running>>& running()
{
    static std::vector<std::shared_ptr<Running>> list;
    return list;
}

// Linear blend: from 0 to 100 at t 0.25 gives 25.
double interpolate(double from, double to, double t) { return from + (to - from) * t; }

void apply(const Track& track, double t)
{
    if (track.alive.expired())
        return;
    if (track.property == Animator::Property::Alpha) {
        // At t 1 the exact end value is set rather than a blended one.
        track.view->applyAlpha(t >= 1.0 ? track.toAlpha : interpolate(track.fromAlpha, track.toAlpha, t));
        return;
    }
    if (t >= 1.0) {
        track.view->applyFrame(track.toFrame);
        return;
    }
    track.view->applyFrame({interpolate(track.fromFrame.x, track.toFrame.x, t),
        interpolate(track.fromFrame.y, track.toFrame.y, t), interpolate(track.fromFrame.width, track.toFrame.width, t),
        interpolate(track.fromFrame.height, track.toFrame.height, t)});
}

void removeTrack(const View& view, Animator::Property property)
{
    // Only the track is dropped; the animation's timers and completion still run.
    for (auto& animation : running()) {
        auto& tracks = animation->tracks;
        tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                         [&](const Track& track) { return track.view == &view && track.property == property; }),
            tracks.end());
    }
}

void finish(const std::shared_ptr<Running>& animation)
{
    animation->tick.invalidate();
    animation->finish.invalidate();
    auto& list = running();
    // Removed from the list before values land and the completion runs, so isAnimating no longer
    // counts it then.
    list.erase(std::remove(list.begin(), list.end(), animation), list.end());
    for (const Track& track : animation->tracks)
        apply(track, 1.0);
    if (animation->completion)
        animation->completion(true);
}

void step(const std::shared_ptr<Running>& animation)
{
    const double elapsed = RunLoop::main().now() - animation->start;
    // start already includes the delay, so a negative elapsed time means the delay has not passed.
    if (elapsed < 0)
        return; // still in its delay
    const double t = std::clamp(elapsed / animation->duration, 0.0, 1.0);
    // Smoothstep easing: t 0.5 stays 0.5, t 0.25 becomes 0.15625.
    const double eased = t * t * (3.0 - 2.0 * t);
    for (const Track& track : animation->tracks)
        apply(track, std::min(eased, 0.999999));
}

} // namespace

bool Animator::isRecording() { return !transactions().empty(); }

void Animator::begin(double duration, double delay)
{
    // Negative durations and delays become 0.
    transactions().push_back({std::max(0.0, duration), std::max(0.0, delay), {}});
}

void Animator::commit(std::function<void(bool)> completion)
{
    // A commit with no open begin is ignored.
    if (transactions().empty())
        return;
    Transaction transaction = std::move(transactions().back());
    transactions().pop_back();

    // Earlier animations lose their tracks for these views and properties, so the newest change
    // wins.
    for (const Track& track : transaction.tracks)
        removeTrack(*track.view, track.property);

    // With no main run loop, or no duration and no delay, end values land at once; the completion
    // is posted when a run loop exists, so it runs after commit returns.
    if (!RunLoop::hasMain() || (transaction.duration <= 0 && transaction.delay <= 0)) {
        for (const Track& track : transaction.tracks)
            apply(track, 1.0);
        if (completion) {
            if (RunLoop::hasMain())
                RunLoop::main().post([completion = std::move(completion)] { completion(true); });
            else
                completion(true);
        }
        return;
    }

    auto animation = std::make_shared<Running>();
    animation->tracks = std::move(transaction.tracks);
    animation->start = RunLoop::main().now() + transaction.delay;
    // A minimum duration keeps step from dividing by zero when only a delay was given.
    animation->duration = std::max(transaction.duration, 1e-6);
    animation->completion = std::move(completion);
    running().push_back(animation);
    // The timers hold weak references, so the running list is what keeps the animation alive.
    std::weak_ptr<Running> weak = animation;
    // The end is its own timer, so the last value lands exactly when the duration has passed.
    animation->finish = Timer::once(RunLoop::main(), transaction.delay + transaction.duration, [weak] {
        if (auto strong = weak.lock())
            finish(strong);
    });
    animation->tick = Timer::repeating(RunLoop::main(), frameInterval, [weak] {
        if (auto strong = weak.lock())
            step(strong);
    });
}

void Animator::recordFrame(View& view, const Rect& from, const Rect& to)
{
    // Only valid while recording; the last record of a view's frame in a transaction replaces
    // earlier ones.
    auto& tracks = transactions().back().tracks;
    std::erase_if(tracks, [&](const Track& track) { return track.view == &view && track.property == Property::Frame; });
    Track track {&view, view.lifetime(), Property::Frame, from, to};
    tracks.push_back(track);
}

void Animator::recordAlpha(View& view, double from, double to)
{
    auto& tracks = transactions().back().tracks;
    std::erase_if(tracks, [&](const Track& track) { return track.view == &view && track.property == Property::Alpha; });
    Track track {&view, view.lifetime(), Property::Alpha, {}, {}, from, to};
    tracks.push_back(track);
}

// The view keeps its current in-between value; no end value is applied.
void Animator::cancel(const View& view, Property property) { removeTrack(view, property); }

bool Animator::isAnimating(const View& view)
{
    for (const auto& animation : running())
        for (const Track& track : animation->tracks)
            if (track.view == &view)
                return true;
    return false;
}

// Counts animations, including ones whose tracks have all been removed.
std::size_t Animator::runningCount() { return running().size(); }

} // namespace orbisend::ui
