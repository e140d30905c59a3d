/*
 * Shows one full-size photo in a zoomable scroll view and offers to share it from an action sheet.
 * The maximum zoom comes from user defaults: a value below 1 is replaced with 4 and written back,
 * and later changes to the setting are followed through an observer. Send hands the asset back to
 * the parent picker, Twitter opens a web page and then offers mail, Facebook goes through an
 * optional service hook, and Email writes the photo as a PNG into the library folder for a compose
 * sheet, or shows that folder when mail is not set up. Alert callbacks check a weak alive flag
 * before using the screen.
 */
#include "picker/screens/KPPreviewController.h"

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "info/AppStore.h"
#include "info/SharePages.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "platform/device/MailComposer.h"
#include "platform/device/URLOpener.h"
#include "settings/SettingsKeys.h"
#include "uikit/ActionSheet.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/MBAlertView.h"

namespace orbisend {

namespace {

// Used whenever the stored maximum is below 1.
constexpr double defaultMaximumZoom = 4.0;

// These values are the indices actionSheetClickedButtonAtIndex reads; any other index, Cancel
// included, does nothing.
enum ShareChoice { Send = 0, Twitter = 1, Facebook = 2, Email = 3, Cancel = 4 };

constexpr std::int64_t storeIdentifier = 418226350;

// The application's page on the store's web site, as the shares link to it; empty without a store.
std::string storeLink()
{
    // Without a configured store address the link is empty, and the shares go out without it.
    const std::optional<std::string> store = AppStore::configuredAddress(UserDefaults::standardUserDefaults());
    return store ? AppStore::shareLinkURL(*store, storeIdentifier) : std::string();
}

} // namespace

KPPreviewController::KPPreviewController(Image image, Image thumb, PickerServices services)
    : m_image(std::move(image))
    , m_thumb_image(std::move(thumb))
    , m_services(services.resolved())
{ }

// The settings observer goes first so no change notification reaches a controller that is being
// destroyed.
KPPreviewController::~KPPreviewController() { m_settingsObserver.reset(); }

void KPPreviewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    ui::View* root = view();
    const ui::Rect bounds = root->bounds();
    auto* background = new ui::ImageView(bounds);
    background->setImage(ui::Image::named("bkg_1.jpg"));
    background->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(background);

    // The screen less the status bar: the picker's view already starts below it.
    m_scrollView = new ui::ScrollView({0, 0, bounds.width, bounds.height});
    m_scrollView->setBackgroundColor(ui::Color::clearColor());
    // A minimum of 1 means the picture is never shown smaller than its fitted size.
    m_scrollView->setMinimumZoomScale(1.0);
    m_scrollView->setAutoresizingMask(ui::FlexibleSize);
    m_scrollView->setWheelZooms(true);
    // A double tap zooms in around the tapped point, or back out when already zoomed.
    auto doubleTap = std::make_unique<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { zoomWithTap(recognizer.locationInView(m_scrollView)); });
    doubleTap->setNumberOfTapsRequired(2);
    m_scrollView->addGestureRecognizer(std::move(doubleTap));

    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    double maximum = defaults.doubleForKey(MaximumZoomScaleKey);
    // Any stored value below 1, for example 0.5, is replaced by 4 and saved.
    if (maximum < 1) {
        maximum = defaultMaximumZoom;
        defaults.setDouble(maximum, MaximumZoomScaleKey);
        defaults.synchronize();
    }
    m_scrollView->setMaximumZoomScale(maximum);
    root->addSubview(m_scrollView);

    // The image view matches the scroll view and fits the picture by aspect, so at zoom 1 the
    // content is exactly the viewport.
    m_imageView = new ui::ImageView({0, 0, bounds.width, bounds.height});
    m_imageView->setBackgroundColor(ui::Color::clearColor());
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_imageView->setAutoresizingMask(ui::FlexibleSize);
    m_imageView->setImage(ui::Image::fromPicture(m_image));
    m_scrollView->addSubview(m_imageView);
    m_scrollView->setViewForZooming(m_imageView);
    m_scrollView->setContentSize(m_imageView->frame().size());

    setTitle(localized("Preview"));
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
        localized("Share"), ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { share(); }));
    // Any change to the defaults runs changedZoom, which rereads the maximum.
    m_settingsObserver = ScopedObserver(*m_services.center, std::string(NSUserDefaultsDidChangeNotification),
        [this](const Notification&) { changedZoom(); });
}

void KPPreviewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The screen's view takes its place between the bars only now.
    fitPicture();
}

void KPPreviewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from)
{
    ViewController::didRotateFromInterfaceOrientation(from);
    fitPicture();
}

// The whole picture, unzoomed, fitted to the scroll view as it is now.
void KPPreviewController::fitPicture()
{
    if (m_scrollView == nullptr)
        return;
    // Zoom goes back to 1 first, so the frame set below is the unzoomed size.
    m_scrollView->setZoomScale(1.0);
    m_imageView->setFrame({0, 0, m_scrollView->frame().width, m_scrollView->frame().height});
    m_scrollView->setViewForZooming(m_imageView);
    m_scrollView->setContentSize(m_imageView->frame().size());
    m_scrollView->setContentOffset({0, 0});
}

void KPPreviewController::zoomWithTap(ui::Point tapped)
{
    // At any zoom above 1, a double tap returns to the fitted picture.
    if (m_scrollView->zoomScale() > 1) {
        m_scrollView->setZoomScale(1.0, true);
        return;
    }
    // A rectangle of no size zooms to the maximum around its point, in unzoomed terms.
    const double zoom = m_scrollView->zoomScale();
    // At zoom 1 the division changes nothing: a tap at (100, 200) zooms toward the rect (100, 200,
    // 0, 0).
    m_scrollView->zoomToRect({tapped.x / zoom, tapped.y / zoom, 0, 0}, true);
}

void KPPreviewController::changedZoom()
{
    const double stored = UserDefaults::standardUserDefaults().doubleForKey(MaximumZoomScaleKey);
    // A setting below 1 is ignored, and the current maximum stays.
    if (stored < 1)
        return;
    // If the new maximum is below the current zoom, the view first animates down to it: at zoom 3
    // with a new maximum of 2, it zooms to 2.
    if (stored < m_scrollView->maximumZoomScale() && m_scrollView->zoomScale() > stored)
        m_scrollView->setZoomScale(stored, true);
    m_scrollView->setMaximumZoomScale(stored);
}

void KPPreviewController::share()
{
    // Only one sheet at a time; m_sheet is cleared in the button callback.
    if (m_sheet != nullptr)
        return;
    m_sheet = new ui::ActionSheet(localized("Share"), localized("Cancel"), localized("Send"),
        {localized("Twitter"), localized("Facebook"), localized("Email")}, [this](ui::ActionSheet&, int index) {
            m_sheet = nullptr;
            actionSheetClickedButtonAtIndex(index);
        });
    m_sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    m_sheet->showInView(view());
}

void KPPreviewController::actionSheetClickedButtonAtIndex(int index)
{
    switch (index) {
    case Send:
        // Send needs both a parent and an asset; the grid sets both right after it creates this
        // controller.
        if (m_parent != nullptr && m_asset)
            m_parent->selectedAsset(
                {std::string(m_asset->type() == AssetType::Video ? ALAssetTypeVideo : ALAssetTypePhoto),
                    m_asset->url()});
        break;
    case Twitter:
        shareOnTwitter();
        break;
    case Facebook:
        // The hook is optional; without it, the choice is only logged.
        if (m_services.presentFacebookComposeSheet)
            m_services.presentFacebookComposeSheet(
                *this, localized("I've uploaded an image with Orbisend"), m_image, storeLink());
        else
            Log::write("no social compose sheet in this build");
        break;
    case Email:
        sendByMail();
        break;
    default:
        break;
    }
}

void KPPreviewController::shareOnTwitter()
{
    // The desktop has no tweet sheet: Twitter's web page takes the text and the link, but a
    // picture on this computer cannot travel in an address, so mail is offered for it.
    const std::string page
        = tweetPageURL(localized("I've uploaded an image with Orbisend by @divevovivad"), storeLink());
    // The alert below is shown whether or not the page opened.
    if (!m_services.urls->openURL(page))
        Log::write("cannot open %s", page.c_str());
    ui::MBAlertView* alert = ui::MBAlertView::alertWithBody(
        localized("Twitter's page takes the text but not the photo. Send the photo by mail instead?"),
        localized("Cancel"), {});
    alert->addButtonWithText(
        localized("Email"), ui::MBAlertViewItemTypePositive, [this, alive = std::weak_ptr(m_alive)] {
            if (!alive.expired())
                sendByMail();
        });
    alert->addToDisplayQueue();
}

// The file name is fixed, so each attachment overwrites the one before it.
std::optional<std::filesystem::path> KPPreviewController::writeAttachment()
{
    // The mail program attaches files by path: the picture goes into the Library folder first.
    const std::filesystem::path attachment = m_services.libraryFolder / "curse.png";
    // A failed write is logged and reported as nullopt.
    if (const Status written = writeFileAtomically(attachment, encodePNG(m_image)); !written) {
        Log::write("%s", written.error().c_str());
        return std::nullopt;
    }
    return attachment;
}

void KPPreviewController::sendByMail()
{
    if (!m_services.mail->canSendMail()) {
        // "mailto:" would reach no program either: the button shows the picture's file in the
        // file manager instead, to attach it in whatever mail the user has.
        ui::MBAlertView* alert
            = ui::MBAlertView::alertWithBody(localized("Please configure your Email"), localized("Cancel"), {});
        alert->addButtonWithText(
            localized("Email"), ui::MBAlertViewItemTypeDefault, [this, alive = std::weak_ptr(m_alive)] {
                if (alive.expired())
                    return;
                const std::optional<std::filesystem::path> attachment = writeAttachment();
                // A failure to write the file or to open its folder shows a single error alert.
                if (!attachment || !m_services.urls->openURL("file://" + attachment->parent_path().string()))
                    ui::MBAlertView::alertWithBody(
                        localized("The photo could not be saved for mail."), localized("Ok"), {})
                        ->addToDisplayQueue();
            });
        alert->addToDisplayQueue();
        return;
    }
    // With mail available, a failed write is only logged, and no compose sheet opens.
    if (const std::optional<std::filesystem::path> attachment = writeAttachment())
        m_services.mail->compose({"", "", {*attachment}});
}

} // namespace orbisend
