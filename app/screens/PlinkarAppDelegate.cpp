#include "app/screens/PlinkarAppDelegate.h"

#include "app/Flurry.h"
#include "app/screens/UsefulFunctions.h"
#include "common/AlertButtonKind.h"
#include "common/ApplicationNotifications.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "info/Appirater.h"
#include "info/Harpy.h"
#include "info/iTellAFriend.h"
#include "settings/SettingsKeys.h"
#include "social/FBSession.h"
#include "transfer/TransferEngine.h"
#include "transfer/screens/LWLoadingView.h"
#include "uikit/MBAlertView.h"

namespace orbisend {

namespace {

PlinkarAppDelegate* shared = nullptr;

constexpr const char* analyticsApiKey = "ORBISEND0ANALYTICS01";
constexpr std::int64_t storeIdentifier = 418226350;

} // namespace

PlinkarAppDelegate::PlinkarAppDelegate(Options options)
    : m_options(std::move(options))
{
    shared = this;
}

PlinkarAppDelegate::~PlinkarAppDelegate()
{
    m_loadingView = nullptr;
    m_ownedLoadingView.reset();
    m_viewController.reset();
    m_window.reset();
    UsefulFunctions::setIdiom(std::nullopt);
    if (shared == this)
        shared = nullptr;
}

PlinkarAppDelegate* PlinkarAppDelegate::sharedDelegate() { return shared; }

bool PlinkarAppDelegate::didFinishLaunchingWithOptions()
{
    Flurry::startSession(analyticsApiKey);
    Harpy::checkVersion();
    m_idleTimerDisabled = true;

    UsefulFunctions::setIdiom(m_options.idiom);
    m_window = std::make_unique<ui::Window>(m_options.idiom, m_options.orientation);
    // A desktop window that is minimised, hidden or on another virtual desktop still runs: unlike
    // a phone's app sent to the background, it keeps its link and a transfer going. Only quitting
    // ends them. Coming back is still a return the social session checks its login on.
    m_window->setMinimizedHandler([this](bool minimized) {
        if (!minimized)
            applicationDidBecomeActive();
    });
    m_window->setCloseHandler([this] { requestQuit(); });

    m_ownedLoadingView = std::make_unique<LWLoadingView>(m_window->frame(), m_options.idiom);
    m_loadingView = m_ownedLoadingView.get();
    m_loadingView->setOwnedExternally(true);
    m_loadingView->setAutoresizingMask(
        ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    m_loadingView->setAlpha(0);

    m_viewController = std::make_shared<PlinkarViewController>(*this, m_options.services);
    m_window->setRootViewController(m_viewController);

    app_is_launched();
    m_window->makeKeyAndVisible();

    iTellAFriend::sharedInstance().setAppStoreID(storeIdentifier);
    Appirater::setAppId(std::to_string(storeIdentifier));
    Appirater::appLaunched(true);
    Appirater::setUsesUntilPrompt(4);
    Appirater::setTimeBeforeReminding(1.0);
    Appirater::setDebug(false);
    return true;
}

// An address is ours when it finishes a login of the social session.
bool PlinkarAppDelegate::openURL(const std::string& url) { return FBSession::activeSession()->handleOpenURL(url); }

void PlinkarAppDelegate::applicationDidBecomeActive() { FBSession::activeSession()->handleDidBecomeActive(); }

void PlinkarAppDelegate::applicationDidEnterBackground()
{
    NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification);
    const float saved = UserDefaults::standardUserDefaults().floatForKey(BrightnessKey);
    if (saved >= 0 && m_window)
        m_window->setBrightness(saved);
}

void PlinkarAppDelegate::applicationWillEnterForeground()
{
    Appirater::appEnteredForeground(true);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setFloat(-1.0f, BrightnessKey);
    defaults.synchronize();
}

void PlinkarAppDelegate::applicationWillTerminate()
{
    if (m_viewController)
        m_viewController->viewDidUnload();
    // Keeps the cached token for the next start.
    FBSession::activeSession()->close();
}

void PlinkarAppDelegate::requestQuit()
{
    TransferEngine* engine = m_viewController ? m_viewController->engine() : nullptr;
    // The transfer is cancelled before the process goes: the peer hears it, and no temporary
    // file of a half-received item stays behind.
    const auto quit = [this] {
        if (TransferEngine* running = m_viewController ? m_viewController->engine() : nullptr)
            running->cancelNow();
        if (m_quitHandler)
            m_quitHandler();
    };
    if (engine == nullptr || engine->isIdle()) {
        quit();
        return;
    }
    // A second close while the question shows is the answer.
    if (m_quitQuestionShown) {
        quit();
        return;
    }
    m_quitQuestionShown = true;
    ui::MBAlertView* question = ui::MBAlertView::alertWithBody(
        localized("A transfer is running. Quit anyway?"), localized("No"), [this] { m_quitQuestionShown = false; });
    question->addButtonWithText(localized("Quit"), static_cast<int>(AlertButtonKind::Destructive), [this, quit] {
        m_quitQuestionShown = false;
        quit();
    });
    question->addToDisplayQueue();
}

void PlinkarAppDelegate::app_is_launched()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::int64_t launches = defaults.integerForKey(NrLaunchesKeys);
    defaults.setInteger(launches == -1 ? -1 : launches + 1, NrLaunchesKeys);
    defaults.synchronize();
}

void PlinkarAppDelegate::changeProgressBar(float progress, const std::string& text)
{
    if (m_loadingView != nullptr)
        m_loadingView->changeProgressBar(progress, text);
}

} // namespace orbisend
