#pragma once

#include <filesystem>
#include <memory>

#include "platform/media/MoviePlayer.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/Slider.h"
#include "uikit/ViewController.h"

namespace orbisend::ui {

// Plays a movie full screen: the picture fitted on black, a top bar with "Done" and the time, a
// bottom bar with play and pause and a slider to seek. A tap on the picture shows or hides the
// bars. "Done", Escape or the movie's end dismisses it. Present it modally.
class MoviePlayerViewController : public ViewController {
public:
    MoviePlayerViewController(std::unique_ptr<MoviePlayer> player, std::filesystem::path movie);
    ~MoviePlayerViewController() override;

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    MoviePlayer& player() const { return *m_player; }
    const std::filesystem::path& movie() const { return m_movie; }
    Button* doneButton() const { return m_done; }
    Button* playButton() const { return m_play; }
    Slider* slider() const { return m_slider; }
    ImageView* pictureView() const { return m_picture; }
    Label* timeLabel() const { return m_time; }
    bool controlsShown() const { return m_controlsShown; }

    void togglePlayback();
    void done();

private:
    void showControls(bool shown);
    void showTime();
    void showState(MoviePlayer::State state);

    std::unique_ptr<MoviePlayer> m_player;
    std::filesystem::path m_movie;
    ImageView* m_picture = nullptr;
    View* m_topBar = nullptr;
    View* m_bottomBar = nullptr;
    Button* m_done = nullptr;
    Button* m_play = nullptr;
    Slider* m_slider = nullptr;
    Label* m_time = nullptr;
    Label* m_error = nullptr;
    double m_duration = 0;
    double m_position = 0;
    bool m_opened = false;
    bool m_controlsShown = true;
    bool m_seeking = false;
    bool m_leaving = false;
};

} // namespace orbisend::ui
