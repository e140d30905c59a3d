#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Camera.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/ViewController.h"

namespace orbisend::ui {

class ImagePickerController;

inline constexpr const char* ImagePickerMediaTypeImage = "public.image";
inline constexpr const char* ImagePickerMediaTypeMovie = "public.movie";

// What the camera sheet took: a photo (the picture) or a movie (the recorded file).
struct ImagePickerMedia {
    std::string mediaType;
    orbisend::Image originalImage;
    std::filesystem::path mediaURL;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController& picker, const ImagePickerMedia& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

// The camera sheet: the camera's live picture with "Cancel", a shutter for photos and, when
// movies are wanted, a switch to record a movie (the shutter then starts and stops). The
// delegate hears what was taken and dismisses the sheet. Present it modally.
class ImagePickerController : public ViewController {
public:
    // Movies are recorded into movieFile.
    ImagePickerController(std::unique_ptr<Camera> camera, std::filesystem::path movieFile);
    ~ImagePickerController() override;

    static bool isSourceTypeAvailable(const Camera& camera) { return camera.isAvailable(); }

    void setDelegate(ImagePickerControllerDelegate* delegate) { m_delegate = delegate; }
    // "public.image" and/or "public.movie"; photos only by default.
    void setMediaTypes(std::vector<std::string> types);
    const std::vector<std::string>& mediaTypes() const { return m_mediaTypes; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    Camera& camera() const { return *m_camera; }
    ImageView* previewView() const { return m_preview; }
    Button* shutterButton() const { return m_shutter; }
    Button* cancelButton() const { return m_cancel; }
    // Null when only photos are wanted.
    Button* modeButton() const { return m_mode; }
    bool isMovieMode() const { return m_movieMode; }

    void shutter();
    void cancel();
    void setMovieMode(bool movie);

private:
    void showProblem(const std::string& text);
    void deliver(ImagePickerMedia media);

    std::unique_ptr<Camera> m_camera;
    std::filesystem::path m_movieFile;
    ImagePickerControllerDelegate* m_delegate = nullptr;
    std::vector<std::string> m_mediaTypes {ImagePickerMediaTypeImage};
    ImageView* m_preview = nullptr;
    Label* m_problem = nullptr;
    Button* m_shutter = nullptr;
    Button* m_cancel = nullptr;
    Button* m_mode = nullptr;
    bool m_movieMode = false;
    bool m_busy = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace orbisend::ui
