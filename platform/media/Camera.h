#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/Result.h"
#include "platform/media/Image.h"

namespace orbisend {

// The device's camera for the capture sheet: whether there is one, a live preview, a still
// photo and a recorded movie. Callbacks arrive on the main run loop, never before the call that
// asked for them returns. The system one runs on Qt Multimedia; FixedCamera is its twin.
class Camera {
public:
    using Preview = std::function<void(const Image& frame)>;
    using PhotoTaken = std::function<void(Result<Image> photo)>;
    using MovieRecorded = std::function<void(Result<std::filesystem::path> movie)>;

    virtual ~Camera() = default;

    // Whether a camera is present to take pictures with.
    virtual bool isAvailable() const = 0;
    // Starts the camera; preview receives its frames (the newest one only, when drawing lags).
    virtual Status start(Preview preview) = 0;
    virtual void stop() = 0;
    virtual void capturePhoto(PhotoTaken taken) = 0;
    // Records into file (its extension chooses nothing: the camera's own format is used).
    virtual Status startRecording(const std::filesystem::path& file) = 0;
    virtual bool isRecording() const = 0;
    virtual void stopRecording(MovieRecorded recorded) = 0;

    // The first camera of the system, or one that says it is not available.
    static std::unique_ptr<Camera> systemCamera();
};

} // namespace orbisend
