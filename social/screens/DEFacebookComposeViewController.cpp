/*
 * Builds and runs a compose sheet that posts a text, an optional picture and an optional link to
 * the user's Facebook feed or photos. The content setters work until viewDidAppear sets m_shown.
 * viewDidLoad lays the card out from that content and keeps pointers to the text field, the status
 * label and the Post button. Post runs send(), which reads the edited text and asks for publish
 * permissions if the active session lacks them; post() then issues one graph request whose reply
 * either finishes the sheet or reports the failure through postFailed(). cancel() and a successful
 * post both end in finish(), which acts only once.
 */
#include "social/screens/DEFacebookComposeViewController.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "social/FBRequest.h"
#include "social/FBSession.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/TextField.h"

namespace orbisend {

namespace {

// Colors the top bar and the link text.
const ui::Color facebookBlue = ui::Color::rgb255(59, 89, 152);
// Requested in send() when the session is not open or lacks publish_actions, which is the only one
// of these that send() checks.
const std::vector<std::string> publishPermissions {"read_stream", "publish_actions", "publish_stream"};

} // namespace

DEFacebookComposeViewController::DEFacebookComposeViewController() = default;

// Every asynchronous callback holds a weak pointer to m_alive and returns once it has expired. A
// graph request that is still pending is cancelled here.
DEFacebookComposeViewController::~DEFacebookComposeViewController()
{
    *m_alive = false;
    if (m_connection)
        m_connection->cancel();
}

// Like addImage and addURL, this refuses the change and returns false once viewDidAppear has set
// m_shown.
bool DEFacebookComposeViewController::setInitialText(const std::string& text)
{
    if (m_shown)
        return false;
    m_text = text;
    return true;
}

// An empty image means no picture everywhere else: the layout and post() both test isEmpty().
bool DEFacebookComposeViewController::addImage(const Image& image)
{
    if (m_shown)
        return false;
    m_image = image;
    return true;
}

// An empty URL means no link. post() then sends no link parameter and adds nothing to the photo
// message.
bool DEFacebookComposeViewController::addURL(const std::string& url)
{
    if (m_shown)
        return false;
    m_url = url;
    return true;
}

// The local shared pointer is the only reference this function keeps, and it is handed to
// presentViewController.
void DEFacebookComposeViewController::presentFrom(
    ui::ViewController& presenter, const std::string& text, const Image& image, const std::string& url)
{
    auto sheet = std::make_shared<DEFacebookComposeViewController>();
    sheet->setInitialText(text);
    if (!image.isEmpty())
        sheet->addImage(image);
    sheet->addURL(url);
    ui::ViewController* sheetPointer = sheet.get();
    // Capturing a raw pointer rather than the shared pointer keeps the sheet from owning itself
    // through its own handler. The handler logs the result and dismisses the sheet.
    sheet->setCompletionHandler([sheetPointer](DEFacebookComposeViewControllerResult result) {
        Log::write(result == DEFacebookComposeViewControllerResult::Done ? "Facebook Result: Sent"
                                                                         : "Facebook Result: Cancelled");
        sheetPointer->dismissViewController(true);
    });
    // Both the presenter and the sheet are set to current-context presentation before presenting.
    presenter.setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    presenter.presentViewController(sheet, true);
}

void DEFacebookComposeViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    ui::View* root = view();
    const ui::Rect bounds = root->bounds();
    root->setBackgroundColor(ui::Color::white(0, 0.6));
    // The card is at most 460 wide and keeps an 8-point margin on each side of narrow screens. For
    // example, bounds width 320 gives width 304 at x 8, and bounds width 768 gives width 460 at x
    // 154.
    const double width = std::min(bounds.width - 16, 460.0);
    const double height = 236;
    auto* card = new ui::View({(bounds.width - width) / 2, 24, width, height});
    card->setBackgroundColor(ui::Color::white(0.97));
    card->setCornerRadius(8);
    // Flexible side margins keep the card centred when the root view resizes.
    card->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    root->addSubview(card);

    auto* bar = new ui::View({0, 0, width, 44});
    bar->setBackgroundColor(facebookBlue);
    bar->setAutoresizingMask(ui::FlexibleWidth);
    card->addSubview(bar);
    // The title leaves 80 points on each side for the two 72-wide buttons.
    auto* title = new ui::Label({80, 0, width - 160, 44});
    title->setText(localized("Facebook"));
    title->setTextColor(ui::Color::whiteColor());
    title->setFont(ui::Font::boldSystemFontOfSize(17));
    title->setTextAlignment(ui::TextAlignment::Center);
    bar->addSubview(title);
    auto* cancelButton = new ui::Button(ui::ButtonType::RoundedRect, {6, 7, 72, 30});
    cancelButton->setTitle(localized("Cancel"));
    cancelButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { cancel(); });
    bar->addSubview(cancelButton);
    // The Post button sits 6 from the right edge (width - 78 + 72). It is kept so that send() and
    // postFailed() can disable and enable it.
    m_postButton = new ui::Button(ui::ButtonType::RoundedRect, {width - 78, 7, 72, 30});
    m_postButton->setTitle(localized("Post"));
    m_postButton->setAutoresizingMask(ui::FlexibleLeftMargin);
    m_postButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { send(); });
    bar->addSubview(m_postButton);

    // With no image, pictureSide is 0 and the text field spans the card minus its margins. With an
    // image, the field shrinks by 72 and the picture sits at the right at the same top, 54. At
    // width 304 the field is 202 wide and the picture starts at x 222, leaving a 10-point gap.
    const double pictureSide = m_image.isEmpty() ? 0 : 72;
    m_textField = new ui::TextField({10, 54, width - 30 - pictureSide, 34});
    m_textField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    m_textField->setText(m_text);
    m_textField->setPlaceholder(localized("Say something about this..."));
    card->addSubview(m_textField);
    if (!m_image.isEmpty()) {
        auto* picture = new ui::ImageView({width - 10 - pictureSide, 54, pictureSide, pictureSide});
        picture->setContentMode(ui::ContentMode::ScaleAspectFill);
        picture->setImage(ui::Image::fromPicture(m_image));
        picture->setBorder(1, ui::Color::white(0.8));
        card->addSubview(picture);
    }
    auto* link = new ui::Label({10, 134, width - 20, 40});
    link->setText(m_url);
    link->setTextColor(facebookBlue);
    link->setFont(ui::Font::systemFontOfSize(13));
    link->setNumberOfLines(2);
    card->addSubview(link);
    // send() and postFailed() write progress and error messages here.
    m_status = new ui::Label({10, 184, width - 20, 40});
    m_status->setTextColor(ui::Color::rgb255(180, 30, 30));
    m_status->setFont(ui::Font::systemFontOfSize(13));
    m_status->setNumberOfLines(2);
    card->addSubview(m_status);
}

void DEFacebookComposeViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Set only once the sheet is on screen; from then on the content setters refuse changes.
    m_shown = true;
}

void DEFacebookComposeViewController::send()
{
    // A second tap while a post is in flight, or after the sheet has finished, does nothing.
    if (m_posting || m_finished)
        return;
    // The edited text replaces m_text. The text field exists only after viewDidLoad.
    if (m_textField != nullptr)
        m_text = m_textField->text();
    m_posting = true;
    m_postButton->setEnabled(false);
    m_status->setText(localized("Posting..."));
    const std::shared_ptr<FBSession> session = FBSession::activeSession();
    // An open session that already holds publish_actions posts at once, without asking for
    // permissions.
    if (session->isOpen() && session->hasPermission("publish_actions")) {
        post();
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    // The handler hears every later change of the session too: it posts only once.
    auto asked = std::make_shared<bool>(false);
    FBSession::openActiveSessionWithPublishPermissions(publishPermissions, FBSessionDefaultAudienceEveryone, true,
        [this, alive, asked](FBSession& opened, FBSessionState state, const FBError* error) {
            // asked is shared by every invocation of this handler. The first error or the first
            // open state sets it, and every later call returns here.
            if (alive.expired() || *asked)
                return;
            if (error != nullptr) {
                *asked = true;
                // An error ends this attempt through postFailed(), which enables Post again.
                postFailed(error->description());
                return;
            }
            if (state == FBSessionStateOpen) {
                *asked = true;
                // The opened session becomes the active one before post() runs, because post()
                // builds its request from FBSession::activeSession().
                FBSession::setActiveSession(opened.shared_from_this());
                post();
            }
        });
}

// With a picture, the request goes to me/photos with the PNG as source and the link folded into
// the message; text "Hi" and URL "u" give the message "Hi\nu". Without a picture, it goes to
// me/feed and sends a separate link parameter only when the URL is non-empty.
void DEFacebookComposeViewController::post()
{
    Value::Dictionary parameters;
    std::string graphPath = "me/feed";
    if (!m_image.isEmpty()) {
        graphPath = "me/photos";
        parameters.emplace("source", Value(encodePNG(m_image)));
        parameters.emplace("message", Value(m_url.empty() ? m_text : m_text + "\n" + m_url));
    } else {
        parameters.emplace("message", Value(m_text));
        if (!m_url.empty())
            parameters.emplace("link", Value(m_url));
    }
    const std::weak_ptr<bool> alive = m_alive;
    // m_connection is kept so that cancel() and the destructor can cancel it. The reply handler
    // drops it before acting on the result.
    m_connection = std::make_shared<FBRequestConnection>();
    m_connection->addRequest(FBRequest(FBSession::activeSession(), graphPath, std::move(parameters), "POST"),
        [this, alive](FBRequestConnection&, const Value&, const FBError* error) {
            if (alive.expired())
                return;
            m_connection.reset();
            if (error != nullptr) {
                postFailed(error->description());
                return;
            }
            // m_posting is cleared before finish() so the state is settled when the completion
            // handler runs, since that handler may release the sheet.
            m_posting = false;
            finish(DEFacebookComposeViewControllerResult::Done);
        });
    m_connection->start();
}

// Leaves the sheet open: Post is enabled again and the reason is shown in red. m_finished stays
// false, so send() accepts another attempt.
void DEFacebookComposeViewController::postFailed(const std::string& reason)
{
    Log::write("publish error: %s", reason.c_str());
    m_posting = false;
    m_postButton->setEnabled(true);
    m_status->setText(localizedFormat("Could not post: %@", {reason}));
}

// Works at any stage. Because finish() acts only once, any result reported after a cancel is
// ignored.
void DEFacebookComposeViewController::cancel()
{
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
    m_posting = false;
    finish(DEFacebookComposeViewControllerResult::Cancelled);
}

void DEFacebookComposeViewController::finish(DEFacebookComposeViewControllerResult result)
{
    // Later calls, from a late reply or a second Cancel, return here.
    if (m_finished)
        return;
    m_finished = true;
    if (m_completionHandler) {
        // The handler may dismiss and so release the sheet.
        const CompletionHandler handler = m_completionHandler;
        handler(result);
        // The method returns straight after the handler and touches no member, because the object
        // may already be gone.
        return;
    }
    // With no handler, the sheet dismisses itself.
    dismissViewController(true);
}

} // namespace orbisend
