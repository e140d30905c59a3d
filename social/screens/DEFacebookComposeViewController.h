#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/media/Image.h"
#include "uikit/ViewController.h"

namespace orbisend {

class FBRequestConnection;

namespace ui {
class Button;
class ImageView;
class Label;
class TextField;
} // namespace ui

enum class DEFacebookComposeViewControllerResult : int { Cancelled = 0, Done = 1 };

// The social compose sheet: a text, an optional picture and an optional link, posted to the
// user's feed ("me/feed"), or with the picture to the user's photos ("me/photos"). Posting asks
// for the publish permissions first when the session lacks them. The completion handler hears
// 1 once the post went through and 0 when the user cancelled; a failed post stays on the sheet
// with the reason, to try again or cancel. Without a handler the sheet dismisses itself.
//
//   auto sheet = std::make_shared<DEFacebookComposeViewController>();
//   sheet->setInitialText("...");  sheet->addImage(picture);  sheet->addURL(link);
//   sheet->setCompletionHandler([](DEFacebookComposeViewControllerResult result) { ... });
//   presenter.presentViewController(sheet, true);
//
// presentFrom() does all of that the way the share menus use it. Main thread only.
class DEFacebookComposeViewController final : public ui::ViewController {
public:
    using CompletionHandler = std::function<void(DEFacebookComposeViewControllerResult result)>;

    DEFacebookComposeViewController();
    ~DEFacebookComposeViewController() override;

    // Each returns false once the sheet is on screen (the content is fixed by then).
    bool setInitialText(const std::string& text);
    bool addImage(const Image& image);
    bool addURL(const std::string& url);
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }

    // Presents a sheet with text, image and link over presenter (in its context); its end is
    // logged ("Facebook Result: Sent" or "Facebook Result: Cancelled") and the sheet dismissed.
    static void presentFrom(
        ui::ViewController& presenter, const std::string& text, const Image& image, const std::string& url);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void send();
    void cancel();

    const std::string& text() const { return m_text; }
    const Image& image() const { return m_image; }
    const std::string& url() const { return m_url; }
    ui::TextField* textField() const { return m_textField; }
    ui::Label* statusLabel() const { return m_status; }

private:
    void post();
    void postFailed(const std::string& reason);
    void finish(DEFacebookComposeViewControllerResult result);

    std::string m_text;
    Image m_image;
    std::string m_url;
    CompletionHandler m_completionHandler;
    bool m_shown = false;
    bool m_posting = false;
    bool m_finished = false;
    ui::TextField* m_textField = nullptr;
    ui::Label* m_status = nullptr;
    ui::Button* m_postButton = nullptr;
    std::shared_ptr<FBRequestConnection> m_connection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
