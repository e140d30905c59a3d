#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "uikit/Image.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class MailComposer;
class URLLoader;
class URLOpener;
class UserDefaults;
class iTellAFriend;

// What "Share on Facebook" hands to the social network's compose sheet.
struct FacebookSharePost {
    std::string text;
    ui::Image image;
    std::string link;
};

// What the information screen reaches beyond the toolkit. Empty members take the application's
// shared services (resolved() fills them in); tests put their twins in.
struct InformationServices {
    UserDefaults* defaults = nullptr;
    URLOpener* urls = nullptr;
    MailComposer* mail = nullptr;
    URLLoader* loader = nullptr;
    iTellAFriend* tellAFriend = nullptr;
    // Shows the compose sheet for the post over the screen. None: the social network's login
    // with the publishing permissions, which the sheet needs first.
    std::function<void(ui::ViewController& from, const FacebookSharePost& post)> shareOnFacebook;
    // The rating prompt, shown once a problem report went to the mail program; none: the
    // shared prompt's.
    std::function<void()> showRatingPrompt;
    // The screen "Settings" opens, from the application (settings screens sit beside this one);
    // none: the row does nothing.
    std::function<std::shared_ptr<ui::ViewController>()> makeSettingsScreen;
    // The received list "Received" shows; none: the one in the Library folder.
    std::filesystem::path receivedHistory;

    InformationServices resolved() const;
};

// The information screen: the way to the settings and to the help video, and eight entries
// that spread the word or reach the maker, mapped to the desktop: mails through its mail
// program, the store and Twitter pages in its browser. Main thread only.
class KPInformationsController final : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
public:
    // The store identifier the entries of the second section speak of.
    static constexpr std::int64_t storeIdentifier = 418226350;

    enum class Entry {
        Settings,
        Help,
        Received,
        TellAFriend,
        ShareOnFacebook,
        ShareOnTwitter,
        FollowOnTwitter,
        RateThisApp,
        GiftThisApp,
        MoreApps,
        ReportProblem,
    };

    explicit KPInformationsController(InformationServices services = {});
    ~KPInformationsController() override;

    void viewDidLoad() override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    double heightForHeaderInSection(ui::TableView&, int) override;
    ui::View* viewForHeaderInSection(ui::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    const std::vector<std::string>& chapters() const { return m_chapters; }
    const std::vector<std::string>& shareOptions() const { return m_shareOptions; }
    ui::TableView* tableView() const { return m_tableView; }

    // The addresses the Twitter entries open; a tweet without a link when link is empty.
    // The help page that ships in the bundle ("help/index.html").
    static std::filesystem::path helpPage();

private:
    std::optional<Entry> entryAt(ui::IndexPath indexPath) const;
    // Says that nothing on the desktop opens the address, and shows it to copy.
    void showUnopenedAddress(const std::string& address);
    void showHelp();
    // The help page in the bundle, in the browser.
    void showHelpPage();
    void helpAnswered(const std::string& reply);
    void tellAFriend();
    void shareOnFacebook();
    void shareOnTwitter();
    void followOnTwitter();
    void giftThisApp();
    void reportProblem();
    void showMailConfigurationAlert();

    InformationServices m_services;
    std::vector<Entry> m_chapterEntries;
    std::vector<Entry> m_shareEntries;
    std::vector<std::string> m_chapters;
    std::vector<std::string> m_shareOptions;
    ui::TableView* m_tableView = nullptr;
    Timer m_reloadTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
