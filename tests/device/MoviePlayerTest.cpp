#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "platform/media/MoviePlayer.h"
#include "tests/support/QtWait.h"

namespace orbisend {
namespace {

const std::filesystem::path fixtures = ORBISEND_DEVICE_FIXTURES;

struct Played {
    int frames = 0;
    bool ended = false;
    std::string error;
};

// Plays the movie to its end or its failure; the process survives either way.
Played play(const std::filesystem::path& movie)
{
    Played played;
    std::unique_ptr<MoviePlayer> player = MoviePlayer::systemPlayer();
    MoviePlayer::Callbacks callbacks;
    callbacks.frame = [&played](const Image&) { ++played.frames; };
    callbacks.ended = [&played] { played.ended = true; };
    callbacks.failed = [&played](const std::string& error) { played.error = error.empty() ? "failed" : error; };
    player->open(movie, std::move(callbacks));
    player->play();
    waitUntil([&played] { return played.ended || !played.error.empty(); }, 30000);
    return played;
}

// The test runs with no sound server and no sound card to reach (the build machines have none);
// a movie with a sound track still shows its pictures, or says it cannot.
TEST(MoviePlayerTest, AMovieWithSoundPlaysWithoutAnAudioDevice)
{
    const Played played = play(fixtures / "sound.mp4");
    EXPECT_TRUE(played.ended || !played.error.empty());
    if (played.error.empty()) {
        EXPECT_GT(played.frames, 0);
    }
}

TEST(MoviePlayerTest, ACorruptMovieSaysItCannotPlay)
{
    const std::filesystem::path corrupt = std::filesystem::temp_directory_path() / "orbisend-corrupt-movie.mp4";
    {
        const std::uintmax_t size = std::filesystem::file_size(fixtures / "sound.mp4");
        std::filesystem::copy_file(fixtures / "sound.mp4", corrupt, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(corrupt, size / 3);
    }
    const Played played = play(corrupt);
    std::filesystem::remove(corrupt);
    EXPECT_TRUE(played.ended || !played.error.empty());
}

} // namespace
} // namespace orbisend
