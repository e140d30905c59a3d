// The system camera on Qt Multimedia: a capture session with a video sink for the preview, an
// image capture for photos and a recorder for movies.
#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "platform/media/Camera.h"
#include "platform/qt/QtImages.h"

namespace orbisend {

namespace {

// Wraps the default camera: the session joins the sink, the image capture and the recorder. Each
// result callback is stored until a Qt signal completes it, and is then posted to the main run
// loop.
class QtCamera final : public Camera {
public:
    QtCamera()
    {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        // With no video input nothing is created or connected, so m_camera stays null: isAvailable
        // is false, and start and startRecording return errors.
        if (inputs.isEmpty())
            return;
        m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
        m_session.setCamera(m_camera.get());
        m_session.setVideoSink(&m_sink);
        m_session.setImageCapture(&m_capture);
        m_session.setRecorder(&m_recorder);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame& frame) {
            // Converting every frame would fall behind; the newest one waits for the screen.
            if (!m_preview || m_framePending)
                return;
            m_framePending = true;
            Image image = imageFromQImage(frame.toImage());
            // The weak copy of m_alive expires when the camera is destroyed, so a task still
            // queued at that point returns without touching any member.
            RunLoop::main().post([this, alive = std::weak_ptr<int>(m_alive), image = std::move(image)] {
                if (alive.expired())
                    return;
                m_framePending = false;
                if (m_preview)
                    m_preview(image);
            });
        });
        // A captured picture and a capture error both end the pending photo request.
        QObject::connect(&m_capture, &QImageCapture::imageCaptured, &m_capture,
            [this](int, const QImage& picture) { finishPhoto(imageFromQImage(picture)); });
        QObject::connect(&m_capture, &QImageCapture::errorOccurred, &m_capture,
            [this](int, QImageCapture::Error, const QString& text) { finishPhoto(Error {text.toStdString()}); });
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &m_recorder,
            [this](QMediaRecorder::RecorderState state) {
                // Only a stop requested through stopRecording is reported; a stop with no stored
                // callback is ignored here.
                if (state != QMediaRecorder::StoppedState || !m_recorded)
                    return;
                const QUrl location = m_recorder.actualLocation();
                // A recorder location that is not a local file is reported as a failure rather
                // than as a path.
                finishMovie(location.isLocalFile() ? Result<std::filesystem::path>(location.toLocalFile().toStdString())
                                                   : Result<std::filesystem::path>(Error {"no movie was recorded"}));
            });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
            [this](QMediaRecorder::Error, const QString& text) {
                Log::write("camera recording failed: %s", text.toUtf8().constData());
                // When no stop is pending, m_recorded is empty, so the error is only logged.
                finishMovie(Error {text.toStdString()});
            });
    }

    ~QtCamera() override { stop(); }

    bool isAvailable() const override { return m_camera != nullptr; }

    Status start(Preview preview) override
    {
        if (!m_camera)
            return Error {"no camera"};
        m_preview = std::move(preview);
        m_camera->start();
        return success();
    }

    void stop() override
    {
        m_preview = nullptr;
        if (m_camera)
            m_camera->stop();
    }

    void capturePhoto(PhotoTaken taken) override
    {
        if (!m_camera || !m_capture.isReadyForCapture()) {
            // Even the not-ready error is posted, so the callback never runs inside capturePhoto
            // itself.
            RunLoop::main().post([taken] { taken(Error {"the camera is not ready"}); });
            return;
        }
        m_taken = std::move(taken);
        m_capture.capture();
    }

    Status startRecording(const std::filesystem::path& file) override
    {
        if (!m_camera)
            return Error {"no camera"};
        m_recorder.setOutputLocation(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        m_recorder.record();
        // Success means only that recording was requested. A later failure arrives through
        // errorOccurred and reaches a caller only once stopRecording has stored a callback.
        return success();
    }

    bool isRecording() const override { return m_recorder.recorderState() == QMediaRecorder::RecordingState; }

    void stopRecording(MovieRecorded recorded) override
    {
        // The callback is stored before the state check so that finishMovie can deliver the
        // not-recording error through it.
        m_recorded = std::move(recorded);
        if (m_recorder.recorderState() == QMediaRecorder::StoppedState) {
            finishMovie(Error {"not recording"});
            return;
        }
        m_recorder.stop();
    }

private:
    void finishPhoto(Result<Image> photo)
    {
        // std::exchange empties m_taken before posting, so a second signal for the same request
        // finds nothing, and the callback runs at most once, on the main run loop.
        if (PhotoTaken taken = std::exchange(m_taken, nullptr))
            RunLoop::main().post([taken, photo = std::move(photo)]() mutable { taken(std::move(photo)); });
    }

    void finishMovie(Result<std::filesystem::path> movie)
    {
        if (MovieRecorded recorded = std::exchange(m_recorded, nullptr))
            RunLoop::main().post([recorded, movie = std::move(movie)]() mutable { recorded(std::move(movie)); });
    }

    // Only its lifetime matters: posted frame tasks hold weak references to it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<QCamera> m_camera;
    QVideoSink m_sink;
    QImageCapture m_capture;
    QMediaRecorder m_recorder;
    // Last, so it goes first and lets go of the parts it joins.
    QMediaCaptureSession m_session;
    Preview m_preview;
    bool m_framePending = false;
    PhotoTaken m_taken;
    MovieRecorded m_recorded;
};

} // namespace

std::unique_ptr<Camera> Camera::systemCamera() { return std::make_unique<QtCamera>(); }

} // namespace orbisend
