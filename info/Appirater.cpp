/*
 * Counts uses of the running version in the settings store and decides when to ask the user to
 * rate the app. appLaunched queues incrementAndRate on a low-priority background queue, which
 * counts the use, checks the thresholds and reachability, then posts showRatingAlert to the main
 * loop. The presenter's button callback reaches alertView, which records the choice or goes on to
 * rateThisApp. The configuration and the shared presenter live in one mutex-guarded static that
 * every instance reads. Callbacks reach the instance only through a weak pointer to m_self, so
 * they do nothing once it is gone.
 */
#include "info/Appirater.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/ApplicationNotifications.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/WorkQueue.h"
#include "info/AppStore.h"
#include "info/BundleInfo.h"
#include "platform/device/URLOpener.h"
#include "platform/net/Reachability.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// Converts the configured day counts to the seconds that now() and the stored dates use; 30 days
// is 2,592,000 seconds.
constexpr double secondsPerDay = 86400.0;

// Matches the button order of RatingAlert; any other index, such as a dismissal by the app, falls
// to alertView's default case.
enum class RatingChoice : int { NoThanks = 0, Rate = 1, RemindMeLater = 2 };

// Setters can run on any thread while counting reads the configuration on the background queue, so
// every access takes this mutex.
struct SharedState {
    std::mutex mutex;
    Appirater::Configuration configuration;
    std::shared_ptr<AppiraterPresenter> presenter;
};

// Function-local static: it is built on first use and shared by every instance.
SharedState& shared()
{
    static SharedState state;
    return state;
}

std::string appiraterText(std::string_view key) { return Localization::shared().string(key, AppiraterLocalizable); }

// Fills the text's first %@ with the localized program name.
std::string withAppName(std::string_view key) { return stringWithFormat(appiraterText(key), {localized("Program")}); }

} // namespace

// m_self is the handle that posted blocks and button callbacks reach this object through, by weak
// pointer.
Appirater::Appirater(Services services)
    : m_services(std::move(services))
    , m_self(std::make_shared<Appirater*>(this))
{ }

// A callback that already holds the handle finds null here and skips the call.
Appirater::~Appirater() { *m_self = nullptr; }

Appirater& Appirater::sharedInstance()
{
    // Lives for the whole process: its queue may still count while the app ends.
    static Appirater* const instance = [] {
        // Static so the queue outlives this lambda; the background service posts every block to
        // it.
        static WorkQueue lowPriority("org.orbisend.appirater");
        Services services;
        services.background = [](std::function<void()> block) { lowPriority.async(std::move(block)); };
        services.now
            = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
        services.bundleVersion = BundleInfo::version();
        services.reachabilityFlags = [] { return defaultAddressReachabilityFlags(); };
        auto* created = new Appirater(std::move(services));
        // Leaving the app closes the prompt without a choice; it comes back at a later use.
        static ScopedObserver resignActive(NotificationCenter::defaultCenter(),
            std::string(UIApplicationWillResignActiveNotification),
            [](const Notification&) { Appirater::appWillResignActive(); });
        return created;
    }();
    return *instance;
}

void Appirater::setPresenter(std::shared_ptr<AppiraterPresenter> presenter)
{
    const std::lock_guard lock(shared().mutex);
    shared().presenter = std::move(presenter);
}

// Returns once the signalling block has run; earlier counting has run by then only if the queue
// runs its blocks in order.
void Appirater::waitForBackgroundWork()
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Appirater& instance = sharedInstance();
    instance.m_services.background([&] {
        const std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

// Each setter changes the configuration for every instance and checks no range; the lock keeps a
// background read from seeing a half-written value.
void Appirater::setAppId(const std::string& appId)
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration.appId = appId;
}

void Appirater::setDaysUntilPrompt(double days)
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration.daysUntilPrompt = days;
}

void Appirater::setUsesUntilPrompt(int uses)
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration.usesUntilPrompt = uses;
}

void Appirater::setSignificantEventsUntilPrompt(int events)
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration.significantEventsUntilPrompt = events;
}

void Appirater::setTimeBeforeReminding(double days)
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration.timeBeforeReminding = days;
}

void Appirater::setDebug(bool debug)
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration.debug = debug;
}

// Returns a copy, so callers use one consistent snapshot without holding the lock.
Appirater::Configuration Appirater::configuration()
{
    const std::lock_guard lock(shared().mutex);
    return shared().configuration;
}

void Appirater::resetConfiguration()
{
    const std::lock_guard lock(shared().mutex);
    shared().configuration = Configuration {};
}

void Appirater::appLaunched(bool canPromptForRating)
{
    Appirater& instance = sharedInstance();
    // Captures the shared instance by reference, which stays valid because sharedInstance never
    // deletes it.
    instance.m_services.background([canPromptForRating, &instance] { instance.incrementAndRate(canPromptForRating); });
}

void Appirater::appEnteredForeground(bool canPromptForRating) { appLaunched(canPromptForRating); }

// A null service falls back to the shared object at each call, not once at construction.
UserDefaults& Appirater::defaults() const
{
    return m_services.defaults != nullptr ? *m_services.defaults : UserDefaults::standardUserDefaults();
}

RunLoop& Appirater::loop() const { return m_services.loop != nullptr ? *m_services.loop : RunLoop::main(); }

URLOpener& Appirater::opener() const
{
    return m_services.opener != nullptr ? *m_services.opener : URLOpener::sharedOpener();
}

// On a first run no version is stored yet, so it takes the running version and goes down the
// counting branch: the first-use date is set and the count becomes 1. If the stored version is
// "1.2" and the bundle says "1.3", every record starts over: the first use is now, uses 1, events
// 0, not rated, not declined, no reminder.
void Appirater::incrementUseCount()
{
    UserDefaults& store = defaults();
    const Configuration settings = configuration();
    const std::string& version = m_services.bundleVersion;
    std::string tracking = store.stringForKey(kAppiraterCurrentVersion).value_or("");
    if (tracking.empty()) {
        tracking = version;
        store.setObject(Value(version), kAppiraterCurrentVersion);
    }
    if (settings.debug)
        Log::write("APPIRATER Tracking version: %s", tracking.c_str());
    if (tracking == version) {
        // A date of 0 means the version has no first use yet; an existing one is kept.
        if (store.doubleForKey(kAppiraterFirstUseDate) == 0)
            store.setDouble(m_services.now(), kAppiraterFirstUseDate);
        const std::int64_t uses = store.integerForKey(kAppiraterUseCount) + 1;
        store.setInteger(uses, kAppiraterUseCount);
        if (settings.debug)
            Log::write("APPIRATER Use count: %lld", static_cast<long long>(uses));
    } else {
        store.setObject(Value(version), kAppiraterCurrentVersion);
        store.setDouble(m_services.now(), kAppiraterFirstUseDate);
        store.setInteger(1, kAppiraterUseCount);
        store.setInteger(0, kAppiraterSignificantEventCount);
        store.setBool(false, kAppiraterRatedCurrentVersion);
        store.setBool(false, kAppiraterDeclinedToRate);
        store.setDouble(0, kAppiraterReminderRequestDate);
    }
    // One synchronize after all writes persists them together.
    store.synchronize();
}

void Appirater::incrementAndRate(bool canPromptForRating)
{
    incrementUseCount();
    // The network is only checked once the thresholds pass, so most launches skip the reachability
    // read.
    if (canPromptForRating && ratingConditionsHaveBeenMet() && connectedToNetwork()) {
        // The prompt must show on the main loop; a weak handle lets the block do nothing if the
        // instance is gone first.
        loop().post([self = std::weak_ptr(m_self)] {
            if (const auto alive = self.lock(); alive && *alive != nullptr)
                (*alive)->showRatingAlert();
        });
    }
}

// Debug skips every check, including declined and already rated. Otherwise, with the defaults, a
// version must be 30 days old and have more than 20 uses. The event count starts at 0, which is
// above -1, so events do not hold the prompt back.
bool Appirater::ratingConditionsHaveBeenMet() const
{
    const Configuration settings = configuration();
    if (settings.debug)
        return true;
    const UserDefaults& store = defaults();
    const double now = m_services.now();
    if (now - store.doubleForKey(kAppiraterFirstUseDate) < settings.daysUntilPrompt * secondsPerDay)
        return false;
    // Strictly greater: with 20 uses the prompt waits, and it can come on the 21st.
    if (store.integerForKey(kAppiraterUseCount) <= settings.usesUntilPrompt)
        return false;
    if (store.integerForKey(kAppiraterSignificantEventCount) <= settings.significantEventsUntilPrompt)
        return false;
    if (store.boolForKey(kAppiraterDeclinedToRate) || store.boolForKey(kAppiraterRatedCurrentVersion))
        return false;
    // A reminder date of 0 means no reminder was asked for: now minus 0 exceeds any wait.
    if (now - store.doubleForKey(kAppiraterReminderRequestDate) < settings.timeBeforeReminding * secondsPerDay)
        return false;
    return true;
}

// Reachable but needing a connection to be set up counts as offline; a transient connection counts
// as online either way. Unreadable flags count as offline.
bool Appirater::connectedToNetwork() const
{
    const std::optional<std::uint32_t> flags = m_services.reachabilityFlags();
    if (!flags) {
        Log::write("Error. Could not recover network reachability flags");
        return false;
    }
    const bool reachable = (*flags & ReachabilityFlag::Reachable) != 0;
    const bool needsConnection = (*flags & ReachabilityFlag::ConnectionRequired) != 0;
    const bool transient = (*flags & ReachabilityFlag::TransientConnection) != 0;
    return (reachable && !needsConnection) || transient;
}

// Title and rate button share the text "Rate %@"; the button fields follow RatingChoice's indices.
RatingAlert Appirater::ratingAlertTexts()
{
    return RatingAlert {withAppName("Rate %@"),
        withAppName("If you enjoy using %@, would you mind taking a moment to rate it? It won't take more than a "
                    "minute. Thanks for your support!"),
        appiraterText("No, Thanks"), withAppName("Rate %@"), appiraterText("Remind me later")};
}

// A presenter given in the services wins over the one set for the whole process, which is read
// under the lock.
std::shared_ptr<AppiraterPresenter> Appirater::presenter() const
{
    if (m_services.presenter)
        return m_services.presenter;
    const std::lock_guard lock(shared().mutex);
    return shared().presenter;
}

// Without a presenter nothing is recorded, so the same conditions still hold at the next use and
// the prompt is tried again.
void Appirater::showRatingAlert()
{
    const std::shared_ptr<AppiraterPresenter> presenter = this->presenter();
    if (!presenter) {
        Log::write("APPIRATER no screen to show the rating prompt on");
        return;
    }
    // The callback goes through the weak handle, so a choice made after the instance is destroyed
    // is ignored.
    presenter->showRatingAlert(ratingAlertTexts(), [self = std::weak_ptr(m_self)](int index) {
        if (const auto alive = self.lock(); alive && *alive != nullptr)
            (*alive)->alertView(index);
    });
}

// Acts only when a prompt is visible; dismissing does not call the button callback, so no choice
// is stored and the prompt can come back.
void Appirater::hideRatingAlert()
{
    const std::shared_ptr<AppiraterPresenter> presenter = this->presenter();
    if (!presenter || !presenter->isRatingAlertVisible())
        return;
    if (configuration().debug)
        Log::write("APPIRATER Hiding Alert");
    presenter->dismissRatingAlert();
}

void Appirater::appWillResignActive()
{
    if (configuration().debug)
        Log::write("APPIRATER appWillResignActive");
    sharedInstance().hideRatingAlert();
}

// "No, Thanks" stops the prompt until a new version resets the flag. "Remind me later" stores now,
// so the conditions wait timeBeforeReminding days, one by default.
void Appirater::alertView(int clickedButtonAtIndex)
{
    UserDefaults& store = defaults();
    switch (static_cast<RatingChoice>(clickedButtonAtIndex)) {
    case RatingChoice::NoThanks:
        store.setBool(true, kAppiraterDeclinedToRate);
        store.synchronize();
        break;
    case RatingChoice::Rate:
        rateThisApp();
        break;
    case RatingChoice::RemindMeLater:
        store.setDouble(m_services.now(), kAppiraterReminderRequestDate);
        store.synchronize();
        break;
    default:
        // Dismissed by the app (leaving it): no choice was made.
        break;
    }
}

void Appirater::rateApp() { sharedInstance().rateThisApp(); }

// With no template, the app id is read as a decimal integer. "123abc" gives 123, and an id that
// fails to parse leaves 0. A template gets only its first "APP_ID" replaced, all six characters:
// "store/APP_ID/review" with id "42" becomes "store/42/review".
std::string Appirater::ratingAddress() const
{
    const std::string appId = configuration().appId;
    std::string address = m_services.reviewAddressTemplate;
    if (address.empty()) {
        std::int64_t identifier = 0;
        std::from_chars(appId.data(), appId.data() + appId.size(), identifier);
        return AppStore::ratingAddress(defaults(), identifier);
    }
    if (const auto at = address.find("APP_ID"); at != std::string::npos)
        address.replace(at, 6, appId);
    return address;
}

void Appirater::rateThisApp()
{
    const std::string address = ratingAddress();
    // Only a page that opened counts as rated: with nothing to open it, the prompt may come back.
    if (!opener().canOpenURL(address) || !opener().openURL(address)) {
        Log::write("APPIRATER nothing opens %s", address.c_str());
        if (const std::shared_ptr<AppiraterPresenter> shown = presenter())
            shown->showUnopenedAddress(address);
        return;
    }
    // Marked rated, this version is never prompted again; incrementUseCount clears the mark when
    // the version changes.
    UserDefaults& store = defaults();
    store.setBool(true, kAppiraterRatedCurrentVersion);
    store.synchronize();
}

} // namespace orbisend
