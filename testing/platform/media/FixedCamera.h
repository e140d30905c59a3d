#pragma once

#include <filesystem>

#include "platform/media/Camera.h"

namespace orbisend {

// A camera that always yields the same picture and the same clip (copied to where the
// recording was asked to go), for tests that follow the capture path without a camera.
class FixedCamera final : public Camera {
public:
    FixedCamera(Image photo, std::filesystem::path clip);

    bool isAvailable() const override { return available; }
    Status start(Preview preview) override;
    void stop() override { m_started = false; }
    void capturePhoto(PhotoTaken taken) override;
    Status startRecording(const std::filesystem::path& file) override;
    bool isRecording() const override { return !m_recording.empty(); }
    void stopRecording(MovieRecorded recorded) override;

    bool available = true;

private:
    Image m_photo;
    std::filesystem::path m_clip;
    std::filesystem::path m_recording;
    bool m_started = false;
};

} // namespace orbisend
