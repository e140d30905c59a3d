/*
 * A table screen of five sections, held in m_options and filled in viewDidLoad, whose rows each
 * get a switch, the zoom slider or a text field. Each control's handler writes straight to the
 * defaults store and synchronizes, and the store's change notification then schedules one deferred
 * reload. The services are resolved once at construction; any left unset fall back to
 * application-wide providers registered through setThisDeviceAddresses and setSocialAlbumSettings.
 * The data-source methods rely on viewDidLoad having run, and the shared m_alive flag lets posted
 * tasks and the reset sheet's callback detect a destroyed controller.
 */
#include "settings/screens/KPSettingsController.h"

#include <array>
#include <optional>
#include <system_error>

#include "common/FormattedFileSize.h"
#include "common/screens/ScreenBackdrop.h"
#include "foundation/AsciiText.h"
#include "foundation/Localization.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "platform/device/DeviceName.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsKeys.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/NavigationController.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/TableViewCell.h"

namespace orbisend {

namespace {

// The key each switch writes, by tag: the first section's rows 1 to 6 are tags 0 to 5, the
// transfer section's three rows tags 6 to 8.
constexpr std::array<std::string_view, 9> switchKeys {AutoremoveKey, FacebookCacheKey, StartupSearchKey, EconomModeKey,
    SoundKey, VibrateKey, SendMsgKey, ReceiveMsgKey, ResumeAutomaticallyKey};
// FacebookCacheKey's switch: turning it on also empties the cache.
constexpr int cacheSwitchTag = 1;
// Any content subview tagged above 999 is treated as left over from an earlier use and removed
// when the cell is reused.
constexpr int sliderTag = 1000;
// The section indices must match the order in which viewDidLoad fills m_options.
constexpr int settingsSection = 0;
constexpr int zoomSection = 1;
constexpr int transferSection = 2;
constexpr int thisDeviceSection = 3;
constexpr int socialSection = 4;

// A function-local static is created on first use, so a registration made during start-up does not
// depend on initialization order.
std::function<std::vector<std::string>()>& thisDeviceAddressesProvider()
{
    static std::function<std::vector<std::string>()> provider;
    return provider;
}

SocialAlbumSettings& applicationSocialAlbums()
{
    static SocialAlbumSettings settings;
    return settings;
}

// Row 2 of the first section holds the clear-cache label, which embeds the current cache size and
// is rebuilt after a clear.
constexpr int cacheRow = 2;
// The social network's fields, by row: no application id ships with the program, so the user
// pastes the one the network gave them, and may point it at another Graph address.
constexpr int socialFieldTag = 2000;
// Indexed by tag minus socialFieldTag: row 0 holds the application id, row 1 the Graph address.
constexpr std::string_view socialKeys[] = {FacebookAppIDKey, FacebookGraphURLKey};

// Tags outside 0 to 8, such as the slider's 1000 or the social fields' 2000 range, have no switch
// key and give nullopt.
std::optional<std::string_view> keyForTag(int tag)
{
    if (tag < 0 || tag >= static_cast<int>(switchKeys.size()))
        return std::nullopt;
    return switchKeys[static_cast<std::size_t>(tag)];
}

} // namespace

void setThisDeviceAddresses(std::function<std::vector<std::string>()> addresses)
{
    thisDeviceAddressesProvider() = std::move(addresses);
}

void setSocialAlbumSettings(SocialAlbumSettings settings) { applicationSocialAlbums() = std::move(settings); }

// Fills each service the caller left unset. The defaults store, cache functions, Graph address and
// check are taken from the application-wide settings as they are now. The address fallback instead
// looks up the registered provider on every call, so a provider set after construction is still
// used.
SettingsServices SettingsServices::resolved() const
{
    SettingsServices services = *this;
    if (services.defaults == nullptr)
        services.defaults = &UserDefaults::standardUserDefaults();
    SocialAlbumSettings& social = services.socialAlbums;
    const SocialAlbumSettings& application = applicationSocialAlbums();
    if (!social.cacheSize)
        social.cacheSize = application.cacheSize ? application.cacheSize : [] { return std::uint64_t {0}; };
    if (!social.clearCache)
        social.clearCache = application.clearCache ? application.clearCache : [] {};
    if (social.defaultGraphAddress.empty())
        social.defaultGraphAddress = application.defaultGraphAddress;
    if (!social.acceptsGraphAddress)
        social.acceptsGraphAddress = application.acceptsGraphAddress ? application.acceptsGraphAddress
                                                                     : [](std::string_view) { return false; };
    if (!services.deviceName)
        services.deviceName = [] { return orbisend::deviceName(); };
    if (!services.thisDeviceAddresses)
        services.thisDeviceAddresses = [] {
            const auto& provider = thisDeviceAddressesProvider();
            return provider ? provider() : std::vector<std::string> {};
        };
    return services;
}

KPSettingsController::KPSettingsController(ui::TableViewStyle style, SettingsServices services)
    : m_style(style)
    , m_services(services.resolved())
{
    setTitle(localized("Settings"));
}

KPSettingsController::~KPSettingsController() { *m_alive = false; }

void KPSettingsController::configDefaultSettings(UserDefaults& defaults) { orbisend::configDefaultSettings(defaults); }

void KPSettingsController::configDefaultSettings() { orbisend::configDefaultSettings(); }

void KPSettingsController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The observer is assigned to m_settingsObserver and lives as long as it does, so every write
    // to the store, including this screen's own, ends in settingsChanged.
    m_settingsObserver = ScopedObserver(m_services.defaults->center(), std::string(NSUserDefaultsDidChangeNotification),
        [this](const Notification&) { settingsChanged(); });

    // The zoom section's single row text is never displayed; it only gives the section a row count
    // of one.
    m_options = {
        {localized("Settings"),
            {localized("Name"), localized("Remove files before saving"), clearFBCacheString(),
                localized("Search at launching"), localized("Econom Mode"), localized("Sound Enable"),
                localized("Vibrate")}},
        {localized("Maximum Zoom Scale"), {"a"}},
        {localized("Transfer Options"),
            {localized("Message while sending"), localized("Message while receiving"),
                localized("Resume interrupted transfers automatically")}},
        {localized("This device"), thisDeviceRows()},
        {localized("Facebook"), {localized("Application id"), localized("Graph address")}},
    };

    // The Reset button asks for confirmation first; nothing is written until the destructive
    // button is chosen.
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
        localized("Reset"), ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { restoreSettingsToDefaults(); }));

    m_tableView = new ui::TableView(view()->bounds(), m_style);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    view()->addSubview(m_tableView);

    // The table must exist before the swipe-back gesture is attached to it.
    addSwipeBack(*this, *m_tableView);
}

std::vector<std::string> KPSettingsController::thisDeviceRows() const
{
    // An empty list gets a single "No network" row so the section never shows empty.
    std::vector<std::string> rows = m_services.thisDeviceAddresses();
    if (rows.empty())
        rows.push_back(localized("No network"));
    return rows;
}

void KPSettingsController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Networks change while the screen is away (Wi-Fi joined, cable plugged).
    if (m_options.size() > static_cast<std::size_t>(thisDeviceSection))
        m_options[thisDeviceSection].rows = thisDeviceRows();
    if (m_tableView != nullptr)
        m_tableView->reloadData();
}

int KPSettingsController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(m_options.size()); }

int KPSettingsController::numberOfRowsInSection(ui::TableView&, int section)
{
    // An out-of-range section gives 0 rows instead of indexing past m_options.
    if (section < 0 || section >= static_cast<int>(m_options.size()))
        return 0;
    return static_cast<int>(m_options[static_cast<std::size_t>(section)].rows.size());
}

std::string KPSettingsController::titleForHeaderInSection(ui::TableView&, int section)
{
    if (section < 0 || section >= static_cast<int>(m_options.size()))
        return {};
    return m_options[static_cast<std::size_t>(section)].title;
}

ui::TableViewCell* KPSettingsController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    // Reused cells keep their earlier controls, so every field below is reset before the row is
    // built.
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (cell == nullptr) {
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Value1, "Cell");
        // The longer rows beside a switch on a phone.
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    }
    // A slider left from an earlier use of the cell goes.
    const std::vector<ui::View*> leftovers = cell->contentView()->subviews();
    // Only the slider is added as a content subview; switches and fields are accessories, which
    // the next line clears.
    for (ui::View* child : leftovers)
        if (child->tag() > 999)
            child->removeFromSuperview();
    cell->setAccessoryView(nullptr);
    cell->textLabel()->setText("");
    cell->detailTextLabel()->setText("");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    UserDefaults& defaults = *m_services.defaults;
    // at() throws if the table asks for a section or row that m_options does not have.
    const std::vector<std::string>& rows = m_options.at(static_cast<std::size_t>(indexPath.section)).rows;
    const std::string& text = rows.at(static_cast<std::size_t>(indexPath.row));

    if (indexPath.section == thisDeviceSection) {
        // Read off this screen and typed on the other device, so it is shown as typed there.
        cell->textLabel()->setText(text);
    } else if (indexPath.section == transferSection) {
        cell->textLabel()->setText(text);
        // Transfer rows 0, 1 and 2 use tags 6, 7 and 8, which map to SendMsgKey, ReceiveMsgKey and
        // ResumeAutomaticallyKey.
        ui::Switch* control = switchWithTag(indexPath.row + 6);
        // The resume switch reads through resumesAutomatically, so a store that has never had the
        // key shows it as on.
        control->setOn(indexPath.row == 2 ? resumesAutomatically(defaults)
                                          : defaults.boolForKey(indexPath.row == 0 ? SendMsgKey : ReceiveMsgKey));
        control->setAccessibilityLabel(text);
        cell->setAccessoryView(control);
    } else if (indexPath.section == socialSection) {
        cell->textLabel()->setText(text);
        auto* field = new ui::TextField({0, 0, cell->frame().width / 1.8, 23});
        // The tag tells textFieldShouldReturn which key the field writes: 2000 for the application
        // id, 2001 for the Graph address.
        field->setTag(socialFieldTag + indexPath.row);
        field->setClearButtonMode(ui::ClearButtonMode::WhileEditing);
        field->setFont(ui::Font::systemFontOfSize(16));
        field->setBackgroundColor(ui::Color::whiteColor());
        field->setReturnKeyType(ui::ReturnKeyType::Done);
        field->setDelegate(this);
        // The Graph row's placeholder shows the address used while nothing is stored.
        field->setPlaceholder(indexPath.row == 0 ? localized("none") : m_services.socialAlbums.defaultGraphAddress);
        field->setText(defaults.stringForKey(socialKeys[indexPath.row]).value_or(""));
        field->setAccessibilityLabel(text);
        cell->setAccessoryView(field);
    } else if (indexPath.section == zoomSection) {
        const ui::Rect content = cell->contentView()->bounds();
        // The slider is centred vertically: in a 44-point-high content view its top is at (44 -
        // 23) / 2 = 10.5.
        auto* slider = new ui::Slider({5, (content.height - 23) / 2, content.width - 10, 23});
        slider->setMinimumValue(1.0);
        slider->setMaximumValue(4.0);
        slider->setTag(sliderTag);
        slider->setValue(defaults.floatForKey(MaximumZoomScaleKey));
        // The row shows the slider alone; the section's title says what it sets.
        slider->setAccessibilityLabel(localized("Maximum Zoom Scale"));
        slider->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleWidth
            | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
        slider->setAccessibilityLabel(localized("Maximum Zoom Scale"));
        slider->addTarget(
            ui::ValueChanged, [this](ui::Control& sender) { changeFloat(static_cast<ui::Slider&>(sender)); });
        cell->contentView()->addSubview(slider);
    } else if (indexPath.row > 0) {
        cell->textLabel()->setText(text);
        // Rows 1 to 6 of the first section use tags 0 to 5; row 3, for example, uses tag 2, which
        // maps to StartupSearchKey.
        ui::Switch* control = switchWithTag(indexPath.row - 1);
        control->setOn(defaults.boolForKey(*keyForTag(indexPath.row - 1)));
        control->setAccessibilityLabel(text);
        cell->setAccessoryView(control);
    } else {
        cell->textLabel()->setText(text);
        auto* field = new ui::TextField({0, 0, cell->frame().width / 1.8, 23});
        field->setEnabled(true);
        field->setTextAlignment(ui::TextAlignment::Left);
        field->setClearButtonMode(ui::ClearButtonMode::Never);
        field->setFont(ui::Font::systemFontOfSize(18));
        field->setTextColor(cell->detailTextLabel()->textColor());
        field->setBackgroundColor(ui::Color::whiteColor());
        field->setReturnKeyType(ui::ReturnKeyType::Done);
        field->setDelegate(this);
        // The device's own name shows when nothing is stored, which is the state a blank entry or
        // a reset leaves.
        field->setPlaceholder(m_services.deviceName());
        field->setText(defaults.stringForKey(DeviceNameKey).value_or(""));
        field->setAccessibilityLabel(text);
        cell->setAccessoryView(field);
    }
    cell->setNeedsLayout();
    return cell;
}

ui::Switch* KPSettingsController::switchWithTag(int tag)
{
    // A new switch is made for every cell configuration; the tag is all that ties it to its key.
    auto* control = new ui::Switch;
    control->setTag(tag);
    control->addTarget(ui::ValueChanged, [this](ui::Control& sender) { changeBool(static_cast<ui::Switch&>(sender)); });
    return control;
}

void KPSettingsController::changeBool(ui::Switch& sender)
{
    const std::optional<std::string_view> key = keyForTag(sender.tag());
    if (!key)
        return;
    const bool on = sender.isOn();
    // Only turning the cache switch on clears the cache; turning it off just stores false.
    if (sender.tag() == cacheSwitchTag && on) {
        m_services.socialAlbums.clearCache();
        // The label is rebuilt so the row shows the size after clearing, normally 0 bytes.
        m_options[settingsSection].rows[cacheRow] = clearFBCacheString();
        scheduleReload();
    }
    UserDefaults& defaults = *m_services.defaults;
    defaults.setBool(on, *key);
    defaults.synchronize();
}

void KPSettingsController::changeFloat(ui::Slider& sender)
{
    // If the store's change notification arrives during these writes, settingsChanged sees the
    // flag and skips the reload, so the slider is not replaced mid-drag.
    m_sliderChange = true;
    UserDefaults& defaults = *m_services.defaults;
    defaults.setFloat(static_cast<float>(sender.value()), MaximumZoomScaleKey);
    defaults.synchronize();
    m_sliderChange = false;
}

bool KPSettingsController::textFieldShouldReturn(ui::TextField& textField)
{
    // Fields tagged 2000 and 2001 are the social fields; every other field on this screen is the
    // device name.
    if (textField.tag() >= socialFieldTag && textField.tag() < socialFieldTag + 2) {
        textField.resignFirstResponder();
        const std::string_view key = socialKeys[textField.tag() - socialFieldTag];
        const std::string typed(trimmed(textField.text()));
        UserDefaults& defaults = *m_services.defaults;
        if (typed.empty()) {
            // Clearing a field removes its key, so the built-in default applies again.
            defaults.removeObjectForKey(key);
        } else if (key == FacebookGraphURLKey && !m_services.socialAlbums.acceptsGraphAddress(typed)) {
            auto* alert = new ui::AlertView(localized("Program"),
                localized("Graph address: an http or https address is needed."), nullptr, localized("OK"));
            alert->show();
            // Returning false keeps the refused text in the field so it can be corrected; nothing
            // is stored.
            return false;
        } else {
            defaults.setObject(Value(typed), key);
        }
        defaults.synchronize();
        return true;
    }
    // A name made only of blanks is emptied here, so it is removed below rather than stored.
    if (trimmed(textField.text()).empty())
        textField.setText("");
    textField.resignFirstResponder();
    // Stored as typed, blanks and all; only a name of blanks alone means "the device's own".
    const std::string name = textField.text();
    UserDefaults& defaults = *m_services.defaults;
    if (name.empty())
        defaults.removeObjectForKey(DeviceNameKey);
    else
        defaults.setObject(Value(name), DeviceNameKey);
    defaults.synchronize();
    return true;
}

void KPSettingsController::settingsChanged()
{
    // Not under the finger of someone dragging the slider.
    if (!m_sliderChange)
        scheduleReload();
}

// The reload waits for the loop: a switch or field that wrote the setting is still handling
// its event, and a reload now would replace it under its own feet.
void KPSettingsController::scheduleReload()
{
    // One reload covers any number of changes made before the loop runs it.
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    // The task holds only a weak reference to m_alive; once the controller and its flag are gone,
    // the task returns without touching this.
    RunLoop::main().post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // The flag is cleared before reloading, so changes that arrive during the reload schedule
        // a fresh one.
        m_reloadScheduled = false;
        if (m_tableView != nullptr)
            m_tableView->reloadData();
    });
}

void KPSettingsController::restoreSettingsToDefaults()
{
    auto* sheet = new ui::ActionSheet(localized("This will reset all settings."), localized("Cancel"),
        localized("Reset"), {}, [this, alive = std::weak_ptr<bool>(m_alive)](ui::ActionSheet& shown, int index) {
            if (!alive.expired())
                clickedButtonAtIndex(index, shown.destructiveButtonIndex());
        });
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void KPSettingsController::clickedButtonAtIndex(int buttonIndex, int destructiveButtonIndex)
{
    // Cancel and any other button leave the settings untouched; the reset's writes reach the table
    // through the change notification.
    if (buttonIndex == destructiveButtonIndex)
        configDefaultSettings(*m_services.defaults);
}

std::string KPSettingsController::clearFBCacheString() const
{
    // The cache size is read at every call, so each rebuild of the label shows the current size.
    return localizedFormat("Clear Cache (%@)", {formattedFileSize(m_services.socialAlbums.cacheSize())});
}

} // namespace orbisend
