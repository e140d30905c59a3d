#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbisend {

class NotificationCenter;
class RunLoop;
class URLOpener;
class UserDefaults;

inline constexpr std::string_view AppiraterLocalizable = "AppiraterLocalizable";

// The rating prompt's texts, from the "AppiraterLocalizable" table, with the buttons by index:
// 0 cancel ("No, Thanks"), 1 rate, 2 "Remind me later".
struct RatingAlert {
    std::string title;
    std::string message;
    std::string cancelButtonTitle;
    std::string rateButtonTitle;
    std::string remindButtonTitle;
};

// Shows the rating prompt as a standard alert; the window's implementation, or a test's.
class AppiraterPresenter {
public:
    virtual ~AppiraterPresenter() = default;
    // clicked gets the index of the chosen button.
    virtual void showRatingAlert(const RatingAlert& alert, std::function<void(int buttonIndex)> clicked) = 0;
    virtual bool isRatingAlertVisible() const = 0;
    // Closes the prompt as if no button had been chosen; clicked is not called.
    virtual void dismissRatingAlert() = 0;
    // Nothing on the desktop opens the rating page: says so, with the address to copy.
    virtual void showUnopenedAddress(const std::string& address) = 0;
};

// The rating prompt: counts the uses of this version in the settings store and, once the version
// has been used long enough and often enough, asks once to rate the app, with "Remind me later"
// and "No, Thanks". Counting runs on a low-priority background queue; the prompt shows on the
// main loop. A new version starts over.
class Appirater {
public:
    struct Configuration {
        std::string appId;
        double daysUntilPrompt = 30.0;
        int usesUntilPrompt = 20;
        int significantEventsUntilPrompt = -1;
        double timeBeforeReminding = 1.0;
        bool debug = false;
    };

    struct Services {
        // Null members take the shared ones at each use.
        UserDefaults* defaults = nullptr;
        RunLoop* loop = nullptr;
        URLOpener* opener = nullptr;
        std::shared_ptr<AppiraterPresenter> presenter;
        // Runs a block on the low-priority queue.
        std::function<void(std::function<void()>)> background;
        // Seconds since 1970-01-01 UTC.
        std::function<double()> now;
        std::string bundleVersion;
        // The reachability flags of the default address; nothing when they cannot be read.
        std::function<std::optional<std::uint32_t>()> reachabilityFlags;
        // Where "Rate" leads; "APP_ID" is replaced by the app id. Empty: the configured store's
        // review page, else the product's AppStream page.
        std::string reviewAddressTemplate;
    };

    explicit Appirater(Services services);
    ~Appirater();
    Appirater(const Appirater&) = delete;
    Appirater& operator=(const Appirater&) = delete;

    // Configuration, for the whole run.
    static void setAppId(const std::string& appId);
    static void setDaysUntilPrompt(double days);
    static void setUsesUntilPrompt(int uses);
    static void setSignificantEventsUntilPrompt(int events);
    static void setTimeBeforeReminding(double days);
    static void setDebug(bool debug);
    static Configuration configuration();
    // Puts the configuration back to its built-in defaults (tests).
    static void resetConfiguration();

    // Count one use and maybe prompt; both return at once.
    static void appLaunched(bool canPromptForRating);
    static void appEnteredForeground(bool canPromptForRating);
    static Appirater& sharedInstance();
    static void setPresenter(std::shared_ptr<AppiraterPresenter> presenter);
    // Waits until the counting queued so far has run (tests, shutdown).
    static void waitForBackgroundWork();
    static void rateApp();
    static void appWillResignActive();

    void incrementAndRate(bool canPromptForRating);
    void incrementUseCount();
    bool ratingConditionsHaveBeenMet() const;
    bool connectedToNetwork() const;
    void showRatingAlert();
    void hideRatingAlert();
    void alertView(int clickedButtonAtIndex);
    // The instance's own: opens the review page and marks this version rated; when nothing
    // opens it, says so and leaves the version unrated.
    void rateThisApp();
    std::string ratingAddress() const;

    // The texts of the prompt, filled with the application's name.
    static RatingAlert ratingAlertTexts();

private:
    std::shared_ptr<AppiraterPresenter> presenter() const;
    UserDefaults& defaults() const;
    RunLoop& loop() const;
    URLOpener& opener() const;

    Services m_services;
    std::shared_ptr<Appirater*> m_self;
};

} // namespace orbisend
