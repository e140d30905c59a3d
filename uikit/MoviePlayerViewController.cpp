/*
 * Builds the player screen in loadView, opens and starts the movie the first time the view
 * appears, and feeds the player's callbacks into the picture, slider, time label and play button.
 * Each callback checks a weak pointer to the view's lifetime before it touches any view. done
 * stops playback and dismisses only once, and leaving the screen pauses the player.
 */
#include "uikit/MoviePlayerViewController.h"

#include <cmath>
#include <cstdio>

#include "foundation/Localization.h"
#include "uikit/GestureRecognizer.h"

namespace orbisend::ui {

namespace {

constexpr double barHeight = 44;

std::string clockText(double seconds)
{
    // Non-finite or non-positive times show 0:00; 125.7 becomes 125 and reads "2:05", and minutes
    // do not wrap, so 3725 reads "62:05".
    const long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

Button* barButton(const std::string& title, const Rect& frame)
{
    auto* button = new Button(ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(Color::whiteColor());
    button->titleLabel()->setFont(Font::boldSystemFontOfSize(15));
    button->setBackgroundColor(Color::white(1, 0.15));
    button->setCornerRadius(5);
    button->setBorder(1, Color::white(1, 0.35));
    return button;
}

} // namespace

MoviePlayerViewController::MoviePlayerViewController(std::unique_ptr<MoviePlayer> player, std::filesystem::path movie)
    : m_player(std::move(player))
    , m_movie(std::move(movie))
{ }

MoviePlayerViewController::~MoviePlayerViewController()
{
    // Stops a player still owned here, so playback ends with the screen.
    if (m_player)
        m_player->stop();
}

void MoviePlayerViewController::loadView()
{
    ViewController::loadView();
    View* root = view();
    root->setBackgroundColor(Color::blackColor());
    const Rect bounds = root->bounds();

    m_picture = new ImageView(bounds);
    m_picture->setContentMode(ContentMode::ScaleAspectFit);
    m_picture->setAutoresizingMask(FlexibleSize);
    m_picture->addGestureRecognizer(
        std::make_unique<TapGestureRecognizer>([this](GestureRecognizer&) { showControls(!m_controlsShown); }));
    root->addSubview(m_picture);

    m_error = new Label({20, bounds.height / 2 - 30, bounds.width - 40, 60});
    m_error->setTextColor(Color::white(0.8));
    m_error->setTextAlignment(TextAlignment::Center);
    m_error->setNumberOfLines(2);
    m_error->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleBottomMargin);
    m_error->setHidden(true);
    root->addSubview(m_error);

    m_topBar = new View({0, 0, bounds.width, barHeight});
    m_topBar->setBackgroundColor(Color::blackColor().withAlpha(0.6));
    m_topBar->setAutoresizingMask(FlexibleWidth);
    root->addSubview(m_topBar);
    m_done = barButton(localized("Done"), {6, 7, 64, 30});
    // Escape triggers Done just as a tap does.
    m_done->addKeyEquivalent(KeyEquivalent::Escape);
    m_done->addTarget(TouchUpInside, [this](Control&) { done(); });
    m_topBar->addSubview(m_done);
    m_time = new Label({80, 0, bounds.width - 160, barHeight});
    m_time->setTextColor(Color::whiteColor());
    m_time->setTextAlignment(TextAlignment::Center);
    m_time->setFont(Font::systemFontOfSize(14));
    m_time->setAutoresizingMask(FlexibleWidth);
    m_topBar->addSubview(m_time);

    m_bottomBar = new View({0, bounds.height - barHeight, bounds.width, barHeight});
    m_bottomBar->setBackgroundColor(Color::blackColor().withAlpha(0.6));
    m_bottomBar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    root->addSubview(m_bottomBar);
    m_play = barButton(localized("Play"), {6, 7, 64, 30});
    m_play->addTarget(TouchUpInside, [this](Control&) { togglePlayback(); });
    m_bottomBar->addSubview(m_play);
    m_slider = new Slider({80, 7, bounds.width - 90, 30});
    m_slider->setAutoresizingMask(FlexibleWidth);
    // Not continuous: ValueChanged comes once, when the thumb is let go, and seeks to that value.
    m_slider->setContinuous(false);
    // m_seeking, set from touch-down until release or cancel, stops position callbacks from moving
    // the thumb under the finger.
    m_slider->addTarget(TouchDown, [this](Control&) { m_seeking = true; });
    m_slider->addTarget(ValueChanged, [this](Control&) {
        m_seeking = false;
        m_player->seek(m_slider->value());
    });
    m_slider->addTarget(TouchUpInside | TouchUpOutside | TouchCancel, [this](Control&) { m_seeking = false; });
    m_bottomBar->addSubview(m_slider);
    // Fills the time label with "0:00 / 0:00" before the player reports anything.
    showTime();
}

void MoviePlayerViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // The movie is opened only once; when the view appears again after viewWillDisappear paused
    // it, playback is not resumed here.
    if (m_opened)
        return;
    m_opened = true;
    const std::weak_ptr<int> alive = view()->lifetime();
    MoviePlayer::Callbacks callbacks;
    callbacks.frame = [this, alive](const orbisend::Image& frame) {
        if (!alive.expired())
            m_picture->setImage(Image::fromPicture(frame));
    };
    callbacks.duration = [this, alive](double seconds) {
        if (alive.expired())
            return;
        m_duration = seconds;
        // A negative duration leaves the slider's maximum at 0.
        m_slider->setMaximumValue(std::max(seconds, 0.0));
        showTime();
    };
    callbacks.position = [this, alive](double seconds) {
        if (alive.expired())
            return;
        m_position = seconds;
        if (!m_seeking)
            m_slider->setValue(seconds);
        showTime();
    };
    callbacks.stateChanged = [this, alive](MoviePlayer::State state) {
        if (!alive.expired())
            showState(state);
    };
    callbacks.ended = [this, alive] {
        if (!alive.expired())
            done();
    };
    callbacks.failed = [this, alive](const std::string& error) {
        if (alive.expired())
            return;
        m_error->setText(localized("This movie cannot be played.") + "\n" + error);
        m_error->setHidden(false);
        // The bars are shown, so Done stays visible next to the error.
        showControls(true);
    };
    m_player->open(m_movie, std::move(callbacks));
    m_player->play();
}

void MoviePlayerViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    m_player->pause();
}

void MoviePlayerViewController::togglePlayback()
{
    // Any state other than Playing starts playback.
    if (m_player->state() == MoviePlayer::State::Playing)
        m_player->pause();
    else
        m_player->play();
}

void MoviePlayerViewController::done()
{
    // Guards against a second dismissal, for example when the movie ends after Done was tapped or
    // Escape pressed.
    if (m_leaving)
        return;
    m_leaving = true;
    m_player->stop();
    dismissViewController(true);
}

void MoviePlayerViewController::showControls(bool shown)
{
    // Only the alpha changes; the bars fade over 0.25 s.
    m_controlsShown = shown;
    View::animate(0.25, [this, shown] {
        m_topBar->setAlpha(shown ? 1.0 : 0.0);
        m_bottomBar->setAlpha(shown ? 1.0 : 0.0);
    });
}

void MoviePlayerViewController::showTime() { m_time->setText(clockText(m_position) + " / " + clockText(m_duration)); }

void MoviePlayerViewController::showState(MoviePlayer::State state)
{
    // The button names what a tap will do: "Pause" while playing, "Play" otherwise.
    m_play->setTitle(localized(state == MoviePlayer::State::Playing ? "Pause" : "Play"));
}

} // namespace orbisend::ui
