#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"

namespace orbisend {

class UserDefaults;

namespace ui {
class Slider;
class Switch;
} // namespace ui

// What the settings screen asks of the social albums; the application hands it over once
// (setSocialAlbumSettings), tests put their own in.
struct SocialAlbumSettings {
    // The bytes the social photo download cache holds, which the cache row shows.
    std::function<std::uint64_t()> cacheSize;
    // Empties the download cache.
    std::function<void()> clearCache;
    // The graph address used when none is set: the field's placeholder.
    std::string defaultGraphAddress;
    // Whether a typed graph address can be used.
    std::function<bool(std::string_view address)> acceptsGraphAddress;
};

// What the settings screen reaches beyond the toolkit. Empty members take the application's
// shared services (resolved() fills them in); tests put their own in.
struct SettingsServices {
    UserDefaults* defaults = nullptr;
    // The social albums' part: the download cache and the graph address.
    SocialAlbumSettings socialAlbums;
    // The platform's name for this device: the name field's placeholder.
    std::function<std::string()> deviceName;
    // Where other devices reach this one ("address:port"), for a user to type on the other side
    // when the network blocks discovery. None: what setThisDeviceAddresses gave, else nothing.
    std::function<std::vector<std::string>()> thisDeviceAddresses;

    SettingsServices resolved() const;
};

// Where this process's link listens, for every settings screen; the owner of the link sets it
// and clears it (with an empty function) before the link goes.
void setThisDeviceAddresses(std::function<std::vector<std::string>()> addresses);
// The social albums' part of every settings screen, from the application; members left empty
// show no cache and accept no graph address.
void setSocialAlbumSettings(SocialAlbumSettings settings);

// The settings screen: the name shown to the peer, six switches, the preview's maximum zoom,
// the two questions of a transfer, the download cache's size with its clearing switch, this
// device's addresses and port, and a reset to the first-run values. Every change goes to the settings store at once;
// the rest of the application hears of it from the store's change notification. Main thread only.
class KPSettingsController final : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public ui::TextFieldDelegate {
public:
    // One section of the table: its title and its rows' texts.
    struct Section {
        std::string title;
        std::vector<std::string> rows;
    };

    explicit KPSettingsController(
        ui::TableViewStyle style = ui::TableViewStyle::Grouped, SettingsServices services = {});
    ~KPSettingsController() override;

    // The first-run values (first run and reset).
    static void configDefaultSettings(UserDefaults& defaults);
    static void configDefaultSettings();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    ui::Switch* switchWithTag(int tag);
    void changeBool(ui::Switch& sender);
    void changeFloat(ui::Slider& sender);
    bool textFieldShouldReturn(ui::TextField& textField) override;
    void settingsChanged();
    // Asks before going back to the first-run values.
    void restoreSettingsToDefaults();
    void clickedButtonAtIndex(int buttonIndex, int destructiveButtonIndex);

    std::string clearFBCacheString() const;
    // The addresses other devices reach this one at, or a row saying there is no network.
    std::vector<std::string> thisDeviceRows() const;

    const std::vector<Section>& options() const { return m_options; }
    ui::TableView* tableView() const { return m_tableView; }

private:
    void scheduleReload();

    ui::TableViewStyle m_style;
    SettingsServices m_services;
    std::vector<Section> m_options;
    ui::TableView* m_tableView = nullptr;
    bool m_sliderChange = false;
    bool m_reloadScheduled = false;
    ScopedObserver m_settingsObserver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
