/*
 * Runs a camera sheet. loadView builds a preview above a bottom bar, a hidden problem label, and a
 * bar holding Cancel, a round shutter and, only when both photos and movies are wanted, a mode
 * button. viewDidAppear starts the camera feeding frames into the preview, and viewWillDisappear
 * stops it. The shutter either captures a photo or starts and later stops a recording into the
 * movie file, and m_busy ignores presses while a capture or stop is pending. Results and cancels
 * go to the delegate, or dismiss the sheet when there is none. Failures only put text in the
 * problem label.
 */
#include "uikit/ImagePickerController.h"

#include <algorithm>

#include "foundation/Localization.h"

namespace orbisend::ui {

namespace {

// Height of the bottom bar. For a 480-point-tall root view the preview is 416 tall and the bar
// starts at y 416.
constexpr double barHeight = 64;

bool wants(const std::vector<std::string>& types, const char* type)
{
    // The const char* is compared with each std::string by text, so only an exact, case-sensitive
    // match counts.
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

ImagePickerController::ImagePickerController(std::unique_ptr<Camera> camera, std::filesystem::path movieFile)
    : m_camera(std::move(camera))
    , m_movieFile(std::move(movieFile))
{ }

ImagePickerController::~ImagePickerController()
{
    // The camera pointer is checked because the constructor accepts whatever unique_ptr it is
    // given.
    if (m_camera)
        m_camera->stop();
}

void ImagePickerController::setMediaTypes(std::vector<std::string> types)
{
    m_mediaTypes = std::move(types);
    // Movie mode is turned on only when movies are wanted and images are not. A list holding both
    // leaves the current mode, and the mode button made in loadView lets the user switch.
    if (!wants(m_mediaTypes, ImagePickerMediaTypeImage) && wants(m_mediaTypes, ImagePickerMediaTypeMovie))
        m_movieMode = true;
}

void ImagePickerController::loadView()
{
    ViewController::loadView();
    View* root = view();
    root->setBackgroundColor(Color::blackColor());
    const Rect bounds = root->bounds();

    // The preview fills everything above the bar and resizes with the root view.
    m_preview = new ImageView({0, 0, bounds.width, bounds.height - barHeight});
    m_preview->setContentMode(ContentMode::ScaleAspectFit);
    m_preview->setAutoresizingMask(FlexibleSize);
    root->addSubview(m_preview);

    // The 60-point-high label is centred on the preview area. With a 480-tall view, (480 - 64) / 2
    // - 30 = 178, so it spans 178 to 238 around the midpoint 208.
    m_problem = new Label({20, (bounds.height - barHeight) / 2 - 30, bounds.width - 40, 60});
    m_problem->setTextColor(Color::white(0.85));
    m_problem->setTextAlignment(TextAlignment::Center);
    m_problem->setNumberOfLines(2);
    m_problem->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin | FlexibleBottomMargin);
    m_problem->setHidden(true);
    root->addSubview(m_problem);

    // FlexibleTopMargin keeps the bar pinned to the bottom edge when the root view changes height.
    auto* bar = new View({0, bounds.height - barHeight, bounds.width, barHeight});
    bar->setBackgroundColor(Color::white(0.12));
    bar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    root->addSubview(bar);

    m_cancel = new Button(ButtonType::Custom, {10, 14, 80, 36});
    m_cancel->setTitle(localized("Cancel"));
    m_cancel->setTitleColor(Color::whiteColor());
    m_cancel->addKeyEquivalent(KeyEquivalent::Escape);
    // Escape and a tap both run cancel().
    m_cancel->addTarget(TouchUpInside, [this](Control&) { cancel(); });
    bar->addSubview(m_cancel);

    // Centred horizontally. On a 320-wide view x = 160 - 26 = 134, and a corner radius of half the
    // 52-point side makes it a circle.
    m_shutter = new Button(ButtonType::Custom, {bounds.width / 2 - 26, 6, 52, 52});
    m_shutter->setBackgroundColor(Color::whiteColor());
    m_shutter->setCornerRadius(26);
    m_shutter->setBorder(4, Color::white(0.6));
    m_shutter->setAccessibilityLabel(localized("Take Picture"));
    m_shutter->addKeyEquivalent(KeyEquivalent::Return);
    m_shutter->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin);
    m_shutter->addTarget(TouchUpInside, [this](Control&) { shutter(); });
    bar->addSubview(m_shutter);

    // m_mode stays null unless both types are wanted, so every later use of it checks for null.
    if (wants(m_mediaTypes, ImagePickerMediaTypeImage) && wants(m_mediaTypes, ImagePickerMediaTypeMovie)) {
        m_mode = new Button(ButtonType::Custom, {bounds.width - 90, 14, 80, 36});
        m_mode->setTitleColor(Color::whiteColor());
        m_mode->setAutoresizingMask(FlexibleLeftMargin);
        m_mode->addTarget(TouchUpInside, [this](Control&) { setMovieMode(!m_movieMode); });
        bar->addSubview(m_mode);
    }
    // Applies the stored mode to the new buttons. setMovieMode called before loadView only stores
    // the flag, because the buttons are still null then.
    setMovieMode(m_movieMode);
}

void ImagePickerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Each callback holds a weak copy of m_alive. After the controller is destroyed its shared_ptr
    // is gone, expired() turns true, and late callbacks do nothing instead of touching freed
    // members.
    const std::weak_ptr<int> alive = m_alive;
    const Status started = m_camera->start([this, alive](const orbisend::Image& frame) {
        if (!alive.expired() && isViewLoaded())
            m_preview->setImage(Image::fromPicture(frame));
    });
    // A failed start is reported once in the problem label and is not retried here.
    if (!started)
        showProblem(localized("Camera is not available on this device"));
}

void ImagePickerController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    m_camera->stop();
}

void ImagePickerController::setMovieMode(bool movie)
{
    // The mode button names the mode it switches to, showing "Photo" while in movie mode. In movie
    // mode the shutter turns red and is labelled "Record".
    m_movieMode = movie;
    if (m_mode != nullptr)
        m_mode->setTitle(localized(movie ? "Photo" : "Video"));
    if (m_shutter != nullptr) {
        m_shutter->setBackgroundColor(movie ? Color::rgb(0.85, 0.1, 0.1) : Color::whiteColor());
        m_shutter->setAccessibilityLabel(localized(movie ? "Record" : "Take Picture"));
    }
}

void ImagePickerController::shutter()
{
    // m_busy is set only while a photo capture or a recording stop is pending. Starting a
    // recording leaves it clear, so the next press can stop the recording.
    if (m_busy)
        return;
    const std::weak_ptr<int> alive = m_alive;
    if (!m_movieMode) {
        m_busy = true;
        m_camera->capturePhoto([this, alive](Result<orbisend::Image> photo) {
            if (alive.expired())
                return;
            // m_busy is cleared before handling the result, so a failed capture lets the user
            // press again.
            m_busy = false;
            if (!photo) {
                showProblem(photo.error());
                return;
            }
            // A photo carries the picture and an empty path.
            deliver({ImagePickerMediaTypeImage, std::move(*photo), {}});
        });
        return;
    }
    // The first press in movie mode starts recording. The shutter becomes a rounded square
    // labelled "Stop", and the mode button is disabled so the mode can't change mid-recording.
    if (!m_camera->isRecording()) {
        if (const Status recording = m_camera->startRecording(m_movieFile); !recording) {
            showProblem(recording.error());
            return;
        }
        m_shutter->setCornerRadius(8);
        m_shutter->setAccessibilityLabel(localized("Stop"));
        if (m_mode != nullptr)
            m_mode->setEnabled(false);
        return;
    }
    // The second press stops the recording and waits for the file.
    m_busy = true;
    m_camera->stopRecording([this, alive](Result<std::filesystem::path> movie) {
        if (alive.expired())
            return;
        m_busy = false;
        // Restores the circle and the mode button. setMovieMode(true) then replaces the "Stop"
        // label with "Record" and resets the colour.
        m_shutter->setCornerRadius(26);
        if (m_mode != nullptr)
            m_mode->setEnabled(true);
        setMovieMode(true);
        if (!movie) {
            showProblem(movie.error());
            return;
        }
        // A movie carries the recorded path and an empty image.
        deliver({ImagePickerMediaTypeMovie, {}, *movie});
    });
}

void ImagePickerController::cancel()
{
    // The camera is stopped before handing off, so the preview stops updating whichever way the
    // sheet closes.
    m_camera->stop();
    if (m_delegate != nullptr)
        m_delegate->imagePickerControllerDidCancel(*this);
    else
        dismissViewController(true);
}

// Like cancel, this stops the camera, then either lets the delegate decide about dismissal or
// dismisses the sheet itself.
void ImagePickerController::deliver(ImagePickerMedia media)
{
    m_camera->stop();
    if (m_delegate != nullptr)
        m_delegate->didFinishPickingMediaWithInfo(*this, media);
    else
        dismissViewController(true);
}

void ImagePickerController::showProblem(const std::string& text)
{
    // Needs loadView to have run, since m_problem is set there. Nothing in this file hides the
    // label again.
    m_problem->setText(text);
    m_problem->setHidden(false);
}

} // namespace orbisend::ui
