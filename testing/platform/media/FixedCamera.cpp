/*
 * A camera that always yields one fixed photo and records by copying one fixed clip. Results are
 * posted to the main run loop and never delivered inside the call, so with a ManualRunLoop they
 * arrive in the next runUntilIdle. start() sets the started flag that capture and recording need,
 * and nothing here clears it.
 */
#include "testing/platform/media/FixedCamera.h"

#include "foundation/RunLoop.h"

namespace orbisend {

FixedCamera::FixedCamera(Image photo, std::filesystem::path clip)
    : m_photo(std::move(photo))
    , m_clip(std::move(clip))
{ }

Status FixedCamera::start(Preview preview)
{
    if (!available)
        return Error {"no camera"};
    m_started = true;
    if (preview)
        RunLoop::main().post([preview, frame = m_photo] { preview(frame); });
    return success();
}

void FixedCamera::capturePhoto(PhotoTaken taken)
{
    // Capturing before start still reports through the main loop, as an error.
    Result<Image> photo = m_started ? Result<Image>(m_photo) : Result<Image>(Error {"the camera is not started"});
    RunLoop::main().post([taken = std::move(taken), photo = std::move(photo)]() mutable { taken(std::move(photo)); });
}

Status FixedCamera::startRecording(const std::filesystem::path& file)
{
    if (!m_started)
        return Error {"the camera is not started"};
    m_recording = file;
    return success();
}

void FixedCamera::stopRecording(MovieRecorded recorded)
{
    // The recording target is cleared first, so a second stopRecording reports "not recording".
    const std::filesystem::path target = std::exchange(m_recording, {});
    Result<std::filesystem::path> outcome = Error {"not recording"};
    if (!target.empty()) {
        std::error_code error;
        // An existing file at the target is replaced; a copy failure is reported with the target
        // path and the system's message.
        std::filesystem::copy_file(m_clip, target, std::filesystem::copy_options::overwrite_existing, error);
        outcome = error
            ? Result<std::filesystem::path>(Error {"cannot record " + target.string() + ": " + error.message()})
            : Result<std::filesystem::path>(target);
    }
    RunLoop::main().post(
        [recorded = std::move(recorded), outcome = std::move(outcome)]() mutable { recorded(std::move(outcome)); });
}

} // namespace orbisend
