/*
 * Builds a gallery screen that shows the toolkit's controls together, plus two pages it can push:
 * a sectioned table and a list of alert and display buttons. loadView lays everything out in one
 * scroll view by moving a y cursor down, caption by caption, and records the spinner and the
 * banner's place in Parts. viewDidAppear reads those back, so it relies on loadView having run
 * first. makeStack wraps a new gallery in a navigation controller with its toolbar shown.
 */
#include "uikit/gallery/GalleryController.h"

#include "uikit/ActivityIndicatorView.h"
#include "uikit/AlertView.h"
#include "uikit/Button.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/MBAlertView.h"
#include "uikit/MBHUDView.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/NavigationController.h"
#include "uikit/NoticeBanner.h"
#include "uikit/ScrollView.h"
#include "uikit/SearchBar.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"

namespace orbisend::ui {

namespace {

// A sectioned table with an index, every cell style and accessory.
class TablePage final : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    TablePage() { setTitle("Tables"); }
    void loadView() override
    {
        ViewController::loadView();
        auto* table = new TableView(view()->bounds(), TableViewStyle::Plain);
        table->setAutoresizingMask(FlexibleSize);
        table->setDataSource(this);
        table->setDelegate(this);
        view()->addSubview(table);
        table->reloadData();
    }
    // There are four sections of six rows. The four matches the styles, names and index-title
    // arrays below, which are indexed by section.
    int numberOfSectionsInTableView(TableView&) override { return 4; }
    int numberOfRowsInSection(TableView&, int) override { return 6; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, IndexPath path) override
    {
        static const TableViewCellStyle styles[] = {TableViewCellStyle::Default, TableViewCellStyle::Subtitle,
            TableViewCellStyle::Value1, TableViewCellStyle::Value2};
        // Each section gets its own reuse identifier, so a dequeued cell already has that
        // section's style; a shared identifier could hand back a cell of the wrong style.
        const std::string identifier = "style" + std::to_string(path.section);
        TableViewCell* cell = table.dequeueReusableCellWithIdentifier(identifier);
        if (cell == nullptr)
            cell = new TableViewCell(styles[path.section], identifier);
        cell->textLabel()->setText("Row " + std::to_string(path.row + 1));
        cell->detailTextLabel()->setText("Detail text");
        // row % 4 walks through the first four accessory types, so rows 1 and 5 get the same one.
        cell->setAccessoryType(static_cast<TableViewCellAccessoryType>(path.row % 4));
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int section) override
    {
        static const char* names[] = {"Default", "Subtitle", "Value 1", "Value 2"};
        return names[section];
    }
    // There is one index entry per section, in section order.
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"D", "S", "1", "2"}; }
    void didSelectRowAtIndexPath(TableView& table, IndexPath path) override
    {
        // Selection is cleared right away, with animation, so a row shows only a brief highlight.
        table.deselectRowAtIndexPath(path, true);
    }
};

// Buttons that raise each kind of alert and display.
class AlertsPage final : public ViewController {
public:
    AlertsPage() { setTitle("Alerts"); }
    void loadView() override
    {
        ViewController::loadView();
        view()->setBackgroundColor(Color::groupTableViewBackgroundColor());
        double y = 20;
        // Each call stacks a full-width button 40 tall and moves the shared y cursor down 50,
        // leaving a 10-point gap. y is captured by reference, which holds because add runs only
        // inside loadView.
        auto add = [&](const std::string& title, std::function<void()> action) {
            auto* button = new Button(ButtonType::RoundedRect, {20, y, view()->bounds().width - 40, 40});
            button->setAutoresizingMask(FlexibleWidth);
            button->setTitle(title);
            button->addTarget(TouchUpInside, [action = std::move(action)](Control&) { action(); });
            view()->addSubview(button);
            y += 50;
        };
        add("Alert",
            [] { (new AlertView("Orbisend", "Do you want to transfer this file ?", nullptr, "No", {"Yes"}))->show(); });
        add("Queued alerts", [] {
            MBAlertView* alert = MBAlertView::alertWithBody("Phone\nwould you like to connect ?", "", {});
            alert->addButtonWithText("Accept", MBAlertViewItemTypePositive, {});
            alert->addButtonWithText("Decline", MBAlertViewItemTypeDestructive, {});
            // Both alerts go to the display queue rather than being shown directly.
            alert->addToDisplayQueue();
            MBAlertView::alertWithBody("Select something", "Ok", {})->addToDisplayQueue();
        });
        add("Progress display", [this] {
            // The display is added over this page's view and given its label after it is shown.
            MBProgressHUD* hud = MBProgressHUD::showHUDAddedTo(view(), true);
            hud->setLabelText("Waiting for response");
            hud->hide(true, 2.0);
        });
        add("Timed notice", [] { MBHUDView::hudWithBody("Contact saved", MBAlertViewHUDTypeCheckmark, 2.0, true); });
        add("Error banner", [this] { NoticeBanner::showErrorIn(view(), "Error", "Something went wrong", 0); });
    }
};

// Makes a section caption: 18 points tall, in bold 13-point text with a white shadow one point
// below it.
Label* makeCaption(const std::string& text, double x, double y, double width)
{
    auto* label = new Label({x, y, width, 18});
    label->setText(text);
    label->setFont(Font::boldSystemFontOfSize(13));
    label->setTextColor(Color::rgb255(76, 86, 108));
    label->setShadowColor(Color::whiteColor());
    label->setShadowOffset({0, 1});
    return label;
}

} // namespace

// Holds views and a position that loadView records for viewDidAppear; the pointers stay null until
// loadView runs.
struct GalleryController::Parts {
    ActivityIndicatorView* spinner = nullptr;
    View* bannerHost = nullptr;
    double bannerY = 0;
};

GalleryController::GalleryController()
    : m_parts(std::make_unique<Parts>())
{
    setTitle("Gallery");
}

GalleryController::~GalleryController() = default;

std::shared_ptr<NavigationController> GalleryController::makeStack()
{
    auto navigation = std::make_shared<NavigationController>(std::make_shared<GalleryController>());
    navigation->setToolbarHidden(false);
    return navigation;
}

void GalleryController::loadView()
{
    ViewController::loadView();
    View* root = view();
    root->setBackgroundColor(Color::groupTableViewBackgroundColor());
    Window* window = Window::mainWindow();
    // With no key window the page lays out as a phone. On a tablet the side margins grow from 10
    // to 40.
    const bool pad = window != nullptr && window->isPad();
    // The content's height depends on the bars the stack adds; start from the window.
    const double width = root->bounds().width;
    auto* scroll = new ScrollView(root->bounds());
    scroll->setAutoresizingMask(FlexibleSize);
    root->addSubview(scroll);

    const double margin = pad ? 40 : 10;
    const double inner = width - 2 * margin;
    // The cursor starts at 8 while the 44-point search bar sits at the very top, so the first
    // caption lands 8 points under the bar.
    double y = 8;
    auto* search = new SearchBar({0, 0, width, 44});
    search->setPlaceholder("Search");
    scroll->addSubview(search);
    y += 44;

    scroll->addSubview(makeCaption("Labels", margin, y, inner));
    y += 20;
    auto* big = new Label({margin, y, inner, 24});
    big->setText("Bold title, 20 points");
    big->setFont(Font::boldSystemFontOfSize(20));
    scroll->addSubview(big);
    y += 26;
    auto* wrapped = new Label({margin, y, inner, 40});
    wrapped->setText("Word-wrapped text on two lines, centred, in the system font of 14 points.");
    wrapped->setNumberOfLines(2);
    wrapped->setLineBreakMode(LineBreakMode::WordWrap);
    wrapped->setTextAlignment(TextAlignment::Center);
    wrapped->setFont(Font::systemFontOfSize(14));
    wrapped->setBackgroundColor(Color::blackColor().withAlpha(0.3));
    wrapped->setTextColor(Color::rgb(0.2078, 0.8078, 0.9647));
    wrapped->setCornerRadius(5);
    scroll->addSubview(wrapped);
    y += 46;

    scroll->addSubview(makeCaption("Buttons", margin, y, inner));
    y += 20;
    // Two half-width buttons sit side by side with a 10-point gap. On a 320-wide screen inner is
    // 300, so each is 145 wide and the second starts at 10 + 150 + 5 = 165.
    auto* rounded = new Button(ButtonType::RoundedRect, {margin, y, inner / 2 - 5, 37});
    rounded->setTitle("Rounded");
    scroll->addSubview(rounded);
    auto* custom = new Button(ButtonType::Custom, {margin + inner / 2 + 5, y, inner / 2 - 5, 37});
    custom->setTitle("Cancel");
    custom->setTitleColor(Color::rgb(0.1804, 0.7961, 0.9529));
    custom->setTitleShadowColor(Color::blackColor());
    custom->titleLabel()->setShadowOffset({2, 2});
    custom->setBackgroundColor(Color::white(0.15));
    custom->setCornerRadius(8);
    scroll->addSubview(custom);
    y += 43;
    // Three 26-point glyph buttons are placed 36 apart; x ends at margin + 108, where the check
    // button follows.
    double x = margin;
    for (ButtonType type : {ButtonType::InfoDark, ButtonType::ContactAdd, ButtonType::DetailDisclosure}) {
        auto* glyph = new Button(type, {x, y, 26, 26});
        scroll->addSubview(glyph);
        x += 36;
    }
    auto* check = new Button(ButtonType::Custom, {x, y - 1, 28, 28});
    check->setImage(Image::named("unchecked"));
    check->setImage(Image::named("checked"), StateSelected);
    check->setSelected(true);
    // Tapping flips the selected state, and with it the checked or unchecked image; the button
    // starts selected.
    check->addTarget(TouchUpInside, [](Control& control) { control.setSelected(!control.isSelected()); });
    scroll->addSubview(check);
    auto* checkLabel = new Label({x + 34, y, 160, 26});
    checkLabel->setText("Do not show again");
    scroll->addSubview(checkLabel);
    y += 34;

    scroll->addSubview(makeCaption("Switch, slider, spinner, images", margin, y, inner));
    y += 20;
    auto* toggle = new Switch({margin, y, 0, 0});
    toggle->setOn(true);
    scroll->addSubview(toggle);
    // The slider fills the space between the switch's 90-point slot and the last 70 points kept
    // for the spinner and image, which makes it 140 wide when inner is 300.
    auto* slider = new Slider({margin + 90, y + 2, inner - 90 - 70, 23});
    slider->setValue(0.6);
    scroll->addSubview(slider);
    auto* spinner = new ActivityIndicatorView(ActivityIndicatorStyle::Gray);
    spinner->applyFrame({margin + inner - 60, y + 3, 20, 20});
    scroll->addSubview(spinner);
    // Kept so viewDidAppear can start it.
    m_parts->spinner = spinner;
    auto* picture = new ImageView(Rect {margin + inner - 30, y - 1, 29, 29});
    picture->setImage(Image::named("checked"));
    picture->setContentMode(ContentMode::ScaleAspectFit);
    scroll->addSubview(picture);
    y += 35;

    scroll->addSubview(makeCaption("Text field", margin, y, inner));
    y += 20;
    auto* field = new TextField({margin, y, inner, 31});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("Device name");
    field->setReturnKeyType(ReturnKeyType::Done);
    scroll->addSubview(field);
    y += 39;

    scroll->addSubview(makeCaption("Table", margin, y, inner));
    y += 20;
    // Two 44-point rows sit in one bordered, rounded box. Each cell is inset 1 point from the
    // border and is 42 tall.
    auto* rows = new View({margin, y, inner, 88});
    rows->setCornerRadius(8);
    rows->setBorder(1, Color::white(0.7));
    rows->setBackgroundColor(Color::whiteColor());
    const std::pair<std::string, std::function<std::shared_ptr<ViewController>()>> pages[] = {
        {"Tables", [] { return std::make_shared<TablePage>(); }},
        {"Alerts and displays", [] { return std::make_shared<AlertsPage>(); }},
    };
    double rowY = 0;
    for (const auto& [name, make] : pages) {
        auto* cell = new TableViewCell(TableViewCellStyle::Subtitle, "page");
        cell->applyFrame({1, rowY + 1, inner - 2, 42});
        cell->setBackgroundColor(Color::clearColor());
        cell->textLabel()->setText(name);
        cell->detailTextLabel()->setText("Opens a page on this stack");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        auto* background = new ImageView;
        background->setImage(Image::named("cell").stretchableImage(10, 10));
        cell->setBackgroundView(background);
        // Laid out right away because the cell already has its final frame and is placed by hand
        // rather than by a table.
        cell->layoutSubviews();
        auto opener = make;
        cell->addGestureRecognizer(std::make_unique<TapGestureRecognizer>(
            [this, opener](GestureRecognizer&) { navigationController()->pushViewController(opener(), true); }));
        rows->addSubview(cell);
        rowY += 44;
    }
    scroll->addSubview(rows);
    // This is 88 for the box plus an 8-point gap.
    y += 96;

    scroll->addSubview(makeCaption("Artwork", margin, y, inner));
    y += 20;
    double artX = margin;
    for (const auto& [name, size] : std::initializer_list<std::pair<const char*, Size>> {{"bkg_1.jpg", {40, 60}},
             {"header_table", {100, 30}}, {"cell", {100, 44}}, {"unchecked", {28, 28}}, {"checked", {28, 28}}}) {
        auto* art = new ImageView(Rect {artX, y, size.width, size.height});
        art->setImage(Image::named(name));
        scroll->addSubview(art);
        // Pictures run left to right at the listed sizes, 8 points apart.
        artX += size.width + 8;
    }
    // The tallest picture is 60 points, so 68 leaves an 8-point gap below it.
    y += 68;

    scroll->addSubview(makeCaption("Banner", margin, y, inner));
    y += 20;
    // Only the host and height are recorded here; the banner itself is shown in viewDidAppear, and
    // 48 points are kept free for it.
    m_parts->bannerHost = scroll;
    m_parts->bannerY = y;
    y += 48;
    // The content height is the cursor's final value, so the scroll range ends just below the
    // banner space.
    scroll->setContentSize({width, y});

    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("Edit", BarButtonItemStyle::Bordered));
    auto connect = BarButtonItem::withTitle("Connect", BarButtonItemStyle::Done);
    auto* mark = new ImageView(Rect {0, 0, 18, 23});
    mark->setImage(Image::named("checked"));
    mark->setContentMode(ContentMode::ScaleAspectFit);
    navigationItem().setRightBarButtonItems({connect, BarButtonItem::withCustomView(mark)});

    auto* counter = new Label({0, 0, 120, 30});
    counter->setText("3 selected");
    counter->setTextAlignment(TextAlignment::Center);
    counter->setFont(Font::fontWithName("Arial-Bold", 17));
    counter->setTextColor(Color::whiteColor());
    // The two flexible spaces push the counter to the middle, between Send and Select All.
    setToolbarItems({BarButtonItem::withTitle("Send", BarButtonItemStyle::Done), BarButtonItem::flexibleSpace(),
        BarButtonItem::withCustomView(counter), BarButtonItem::flexibleSpace(),
        BarButtonItem::withTitle("Select All", BarButtonItemStyle::Bordered)});
}

void GalleryController::viewDidAppear(bool)
{
    // The spinner is started on each appearance, not in loadView.
    m_parts->spinner->startAnimating();
    // A banner is shown only when the scroll view has none, so coming back to the page does not
    // stack a second one. If the first banner was dismissed, a new one appears.
    if (NoticeBanner::bannerIn(m_parts->bannerHost) == nullptr)
        NoticeBanner::showStickyIn(m_parts->bannerHost, "Sticky notice: tap to dismiss", m_parts->bannerY);
}

} // namespace orbisend::ui
