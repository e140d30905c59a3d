/*
 * Edits one address-book person on a scrolling form of text fields. viewDidLoad stacks the fields
 * from top to bottom, passing a running y through addCaption, addField and addLabeledField. Each
 * field is recorded in m_fields under its placeholder, so one placeholder can name several rows,
 * and field(placeholder, index) finds the nth of them. personFromFields reads the rows back into a
 * copy of the person. done checks that copy, writes it to the address book, saves it, tells the
 * delegate and pops the screen. The picture is held in m_person and changes apart from the fields.
 */
#include "contacts/screens/SSEditPersonViewController.h"

#include <algorithm>
#include <charconv>

#include "contacts/StringAdditions.h"
#include "contacts/screens/SMContactsSelector.h"
#include "foundation/AsciiText.h"
#include "foundation/Files.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/contacts/ContactThumbnail.h"
#include "platform/media/Image.h"
#include "uikit/AlertView.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"

namespace orbisend {

namespace {

// Form geometry: side margin, text-field height and the vertical gap after each field.
constexpr double margin = 10;
constexpr double fieldHeight = 31;
constexpr double gap = 6;

// The placeholders, which also name the fields for tests and the scripted user.
constexpr const char* prefixPlaceholder = localizable("Prefix");
constexpr const char* firstPlaceholder = localizable("First");
constexpr const char* middlePlaceholder = localizable("Middle");
constexpr const char* lastPlaceholder = localizable("Last");
constexpr const char* suffixPlaceholder = localizable("Suffix");
constexpr const char* nicknamePlaceholder = localizable("Nickname");
constexpr const char* companyPlaceholder = localizable("Company");
constexpr const char* birthdayPlaceholder = localizable("Birthday (YYYY-MM-DD)");
constexpr const char* phonePlaceholder = localizable("Phone");
constexpr const char* emailPlaceholder = localizable("E-mail");
constexpr const char* webPlaceholder = localizable("Web address");
constexpr const char* notePlaceholder = localizable("Note");
constexpr const char* labelPlaceholder = localizable("Label");
constexpr const char* streetPlaceholder = localizable("Street");
constexpr const char* cityPlaceholder = localizable("City");
constexpr const char* statePlaceholder = localizable("State");
constexpr const char* zipPlaceholder = localizable("ZIP");
constexpr const char* countryPlaceholder = localizable("Country");

// Fixed width of the label field in front of each labelled value.
constexpr double labelWidth = 90;

// The standard labels by the words the label field shows and takes; any other text is a
// custom label, kept as written.
constexpr std::pair<std::string_view, std::string_view> labelWords[] = {
    {"home", PersonLabel::home},
    {"work", PersonLabel::work},
    {"mobile", PersonLabel::mobile},
    {"other", PersonLabel::other},
    {"main", PersonLabel::main},
    {"iPhone", PersonLabel::iPhone},
    {"home fax", PersonLabel::homeFAX},
    {"work fax", PersonLabel::workFAX},
    {"other fax", PersonLabel::otherFAX},
    {"pager", PersonLabel::pager},
    {"homepage", PersonLabel::homePage},
};

// Turns a stored label into the word the form shows, for example PersonLabel::homeFAX into "home
// fax"; a label not in the table is shown unchanged.
std::string labelWord(std::string_view stored)
{
    for (const auto& [word, label] : labelWords)
        if (label == stored)
            return std::string(word);
    return std::string(stored);
}

// Trims the typed word. Empty text gives the fallback label. A word matching the table in any case
// maps to its label, so "Home Fax" becomes PersonLabel::homeFAX; any other text is kept as a
// custom label.
std::string storedLabel(std::string_view word, std::string_view fallback)
{
    const std::string typed = trim(word);
    if (typed.empty())
        return std::string(fallback);
    for (const auto& [shown, label] : labelWords)
        if (equalsIgnoringCase(shown, typed))
            return std::string(label);
    return typed;
}

// Gregorian rule: 2024 and 2000 are leap years, but 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "YYYY-MM-DD", or "--MM-DD" for a birthday without its year, naming a day that exists.
bool isBirthday(std::string_view text)
{
    // "--MM-DD" has 7 characters and "YYYY-MM-DD" has 10; any other length is rejected here.
    const bool withoutYear = text.size() == 7 && text.starts_with("--");
    if (!withoutYear && text.size() != 10)
        return false;
    // Parses exactly `length` characters; a parse error, or a parse that stops early on a
    // non-digit, gives -1, which the range checks below reject.
    const auto number = [&text](std::size_t at, std::size_t length) {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        return error == std::errc() && end == text.data() + at + length ? value : -1;
    };
    const std::size_t monthAt = withoutYear ? 2 : 5;
    // With a year, monthAt is 5, so this checks the dashes at 4 and 7; without a year, monthAt is
    // 2 and only the dash at 4 is checked, because starts_with already checked the first two.
    if (text[monthAt + 2] != '-' || (!withoutYear && text[4] != '-'))
        return false;
    // A yearless date is checked against 2000, a leap year, so "--02-29" passes while "1999-02-29"
    // fails: 29 > 28 + 0.
    const int year = withoutYear ? 2000 : number(0, 4);
    const int month = number(monthAt, 2);
    const int day = number(monthAt + 3, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

// Small bold rounded-rect button, used for the two picture buttons.
ui::Button* textButton(const std::string& title, const ui::Rect& frame)
{
    auto* button = new ui::Button(ui::ButtonType::RoundedRect, frame);
    button->setTitle(title);
    button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(13));
    return button;
}

} // namespace

// The screen works on its own copy of the person; the address book is written only in done.
SSEditPersonViewController::SSEditPersonViewController(Person person, ContactsServices services)
    : m_person(std::move(person))
    , m_services(services.resolved())
{ }

void SSEditPersonViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(localized("Edit Contact"));
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this](ui::BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [this](ui::BarButtonItem&) { done(); }));
    view()->setBackgroundColor(ui::Color::groupTableViewBackgroundColor());
    const ui::Rect bounds = view()->bounds();
    // The scroll view fills the screen and resizes with it; its content size is set once every row
    // is placed.
    m_scrollView = new ui::ScrollView(bounds);
    m_scrollView->setAutoresizingMask(ui::FlexibleSize);
    view()->addSubview(m_scrollView);

    double y = margin;
    // 64-point picture at the top left; both buttons sit to its right at margin + 74, that is 64
    // plus a 10-point space.
    m_picture = new ui::ImageView(ui::Rect {margin, y, 64, 64});
    m_picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_picture->setCornerRadius(3);
    m_scrollView->addSubview(m_picture);
    auto* choose = textButton(localized("Choose Picture…"), {margin + 74, y + 2, 150, 28});
    choose->addTarget(ui::TouchUpInside, [this](ui::Control&) { choosePicture(); });
    m_scrollView->addSubview(choose);
    auto* remove = textButton(localized("Remove Picture"), {margin + 74, y + 34, 150, 28});
    remove->addTarget(ui::TouchUpInside, [this](ui::Control&) { removePicture(); });
    m_scrollView->addSubview(remove);
    showPicture();
    // The first field starts at 10 + 64 + 12 = 86; each addField then moves y down by 31 + 6 = 37.
    y += 64 + 2 * gap;

    addField(prefixPlaceholder, m_person.prefix, y);
    addField(firstPlaceholder, m_person.firstName, y);
    addField(middlePlaceholder, m_person.middleName, y);
    addField(lastPlaceholder, m_person.lastName, y);
    addField(suffixPlaceholder, m_person.suffix, y);
    addField(nicknamePlaceholder, m_person.nickname, y);
    addField(companyPlaceholder, m_person.organization, y);
    addField(birthdayPlaceholder, m_person.birthday, y);

    // Each value with its label beside it; the empty pair at the end of a list adds one.
    const auto labeledList = [&](const std::string& caption, const char* placeholder,
                                 const std::vector<LabeledValue>& values, std::string_view fresh) {
        addCaption(caption, y);
        for (const LabeledValue& value : values)
            addLabeledField(placeholder, labelWord(value.label), value.value, y);
        // The spare row shows the fresh label word, for example "mobile" under phones, and
        // personFromFields drops it while its value stays empty.
        addLabeledField(placeholder, labelWord(fresh), "", y);
    };
    labeledList(localized("Phone numbers"), phonePlaceholder, m_person.phones, PersonLabel::mobile);
    labeledList(localized("E-mail addresses"), emailPlaceholder, m_person.emails, PersonLabel::home);
    labeledList(localized("Web addresses"), webPlaceholder, m_person.urls, PersonLabel::homePage);
    addCaption(localized("Addresses"), y);
    // Works on a copy, so the blank address added for a new entry never reaches m_person.
    std::vector<PostalAddress> addresses = m_person.addresses;
    addresses.push_back({std::string(PersonLabel::home)});
    for (const PostalAddress& address : addresses) {
        addLabeledField(streetPlaceholder, labelWord(address.label), address.street, y);
        addField(cityPlaceholder, address.city, y);
        addField(statePlaceholder, address.state, y);
        addField(zipPlaceholder, address.zip, y);
        addField(countryPlaceholder, address.country, y);
        // Extra gap between address blocks.
        y += gap;
    }
    addCaption(localized("Note"), y);
    // Keeps the note exactly as the field shows it; personFromFields compares against this value,
    // not m_person.note, to tell whether the note was touched.
    m_noteAsShown = addField(notePlaceholder, m_person.note, y)->text();
    // The content ends one margin below the last row, so the note field can be scrolled fully into
    // view.
    m_scrollView->setContentSize({bounds.width, y + margin});
    // Puts the cursor in the first-name field; field returns null if no such field exists.
    if (ui::TextField* first = field(firstPlaceholder))
        first->becomeFirstResponder();
}

void SSEditPersonViewController::addCaption(const std::string& caption, double& y)
{
    // A caption takes a gap above, 20 points of label and a gap below, so it moves y down by 32.
    y += gap;
    auto* label = new ui::Label({margin + 2, y, view()->bounds().width - 2 * margin, 20});
    label->setText(caption);
    label->setFont(ui::Font::boldSystemFontOfSize(14));
    label->setTextColor(ui::Color::rgb(0.3, 0.34, 0.42));
    label->setBackgroundColor(ui::Color::clearColor());
    m_scrollView->addSubview(label);
    y += 20 + gap;
}

ui::TextField* SSEditPersonViewController::addField(const std::string& placeholder, const std::string& text, double& y)
{
    // Spans the view's width less both margins and follows later width changes.
    auto* textField = new ui::TextField({margin, y, view()->bounds().width - 2 * margin, fieldHeight});
    textField->setAutoresizingMask(ui::FlexibleWidth);
    textField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    textField->setPlaceholder(localized(placeholder));
    textField->setAccessibilityLabel(placeholder);
    textField->setText(text);
    textField->setClearButtonMode(ui::ClearButtonMode::WhileEditing);
    m_scrollView->addSubview(textField);
    // m_fields keeps creation order, which field(placeholder, index) relies on to match rows of
    // the same block.
    m_fields.push_back({placeholder, textField});
    y += fieldHeight + gap;
    return textField;
}

ui::TextField* SSEditPersonViewController::addLabeledField(
    const std::string& placeholder, const std::string& label, const std::string& text, double& y)
{
    // Width of the view when the row is built; the value field starts at 10 + 90 + 6 = 106 and
    // takes the rest.
    const double width = view()->bounds().width;
    auto* labelField = new ui::TextField({margin, y, labelWidth, fieldHeight});
    labelField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    labelField->setPlaceholder(localized(labelPlaceholder));
    labelField->setAccessibilityLabel(placeholder + " " + labelPlaceholder);
    labelField->setText(label);
    m_scrollView->addSubview(labelField);
    // The label field is filed as "<placeholder> Label", for example "Phone Label", so the nth
    // label pairs with the nth value by index.
    m_fields.push_back({placeholder + " " + labelPlaceholder, labelField});
    auto* textField
        = new ui::TextField({margin + labelWidth + gap, y, width - 2 * margin - labelWidth - gap, fieldHeight});
    textField->setAutoresizingMask(ui::FlexibleWidth);
    textField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    textField->setPlaceholder(localized(placeholder));
    textField->setAccessibilityLabel(placeholder);
    textField->setText(text);
    textField->setClearButtonMode(ui::ClearButtonMode::WhileEditing);
    m_scrollView->addSubview(textField);
    m_fields.push_back({placeholder, textField});
    y += fieldHeight + gap;
    return textField;
}

std::size_t SSEditPersonViewController::fieldCount(const std::string& placeholder) const
{
    // For phones this counts every phone row, including the blank one at the end.
    return static_cast<std::size_t>(std::count_if(
        m_fields.begin(), m_fields.end(), [&](const Field& field) { return field.placeholder == placeholder; }));
}

ui::TextField* SSEditPersonViewController::field(const std::string& placeholder, std::size_t index) const
{
    // The postfix decrement counts matches down, so index 0 returns the first match and index 2
    // the third; with fewer matches the result is null.
    for (const Field& field : m_fields)
        if (field.placeholder == placeholder && index-- == 0)
            return field.textField;
    return nullptr;
}

Person SSEditPersonViewController::personFromFields() const
{
    // Starts from the stored person, so members that have no field, such as the picture, carry
    // over unchanged.
    Person person = m_person;
    const auto text = [this](const char* placeholder, std::size_t index) {
        const ui::TextField* found = field(placeholder, index);
        // A row that does not exist reads as empty text.
        return found != nullptr ? trim(found->text()) : std::string();
    };
    person.prefix = text(prefixPlaceholder, 0);
    person.firstName = text(firstPlaceholder, 0);
    person.middleName = text(middlePlaceholder, 0);
    person.lastName = text(lastPlaceholder, 0);
    person.suffix = text(suffixPlaceholder, 0);
    person.nickname = text(nicknamePlaceholder, 0);
    person.organization = text(companyPlaceholder, 0);
    person.birthday = text(birthdayPlaceholder, 0);
    // A one-line field cannot show a note's line breaks: an untouched note keeps them.
    if (const ui::TextField* note = field(notePlaceholder); note != nullptr && note->text() != m_noteAsShown)
        person.note = note->text();
    const auto labelOf = [&](const std::string& placeholder, std::size_t index, std::string_view fallback) {
        // Builds the label key from the placeholder, so phone row 1 reads "Phone Label" at index
        // 1; an empty label becomes the fallback.
        return storedLabel(text((placeholder + " " + labelPlaceholder).c_str(), index), fallback);
    };
    const auto labeled = [&](const char* placeholder, std::string_view fallback) {
        std::vector<LabeledValue> values;
        // A row with an empty value is dropped even if a label was typed, so the spare blank row
        // adds nothing.
        for (std::size_t index = 0; index < fieldCount(placeholder); ++index) {
            std::string value = text(placeholder, index);
            if (!value.empty())
                values.push_back({labelOf(placeholder, index, fallback), std::move(value)});
        }
        return values;
    };
    person.phones = labeled(phonePlaceholder, PersonLabel::mobile);
    person.emails = labeled(emailPlaceholder, PersonLabel::home);
    person.urls = labeled(webPlaceholder, PersonLabel::homePage);
    // Every address block has one street field, so the street count is the block count, and index
    // n reads the city, state, ZIP and country of the same block.
    person.addresses.clear();
    for (std::size_t index = 0; index < fieldCount(streetPlaceholder); ++index) {
        PostalAddress address {labelOf(streetPlaceholder, index, PersonLabel::home), text(streetPlaceholder, index),
            text(cityPlaceholder, index), text(statePlaceholder, index), text(zipPlaceholder, index),
            text(countryPlaceholder, index)};
        // An address is kept if any of its five parts has text; a label alone does not keep it.
        if (!address.street.empty() || !address.city.empty() || !address.state.empty() || !address.zip.empty()
            || !address.country.empty())
            person.addresses.push_back(std::move(address));
    }
    return person;
}

bool SSEditPersonViewController::done()
{
    // Returns true once the person is saved and the screen is popped, and false when a check or
    // the save fails and the form stays open.
    const Person edited = personFromFields();
    // Shows the message and yields false, so each check below is a single return.
    const auto refuse = [](const std::string& message) {
        auto* alert = new ui::AlertView(localized("Program"), message, nullptr, localized("OK"));
        alert->show();
        return false;
    };
    // The checks run in order and only the first failure is shown.
    if (!edited.hasNameOrOrganization())
        return refuse(localized("A contact needs a name or a company."));
    // An e-mail value is checked only for an "@".
    for (const LabeledValue& email : edited.emails)
        if (email.value.find('@') == std::string::npos)
            return refuse(localizedFormat("E-mail: \"%@\" is not an address; it needs an \"@\".", {email.value}));
    // A birthday the card came with stays as it was written; a typed one must be a date.
    if (!edited.birthday.empty() && edited.birthday != m_person.birthday && !isBirthday(edited.birthday))
        return refuse(localizedFormat("Birthday: \"%@\" is not a date; write it as YYYY-MM-DD.", {edited.birthday}));
    AddressBook& book = *m_services.addressBook;
    // The update comes first and the save second; if either fails, the form and m_person stay as
    // they were.
    if (const Status updated = book.updatePerson(edited); !updated)
        return refuse(localizedFormat("The contact could not be saved: %@", {updated.error()}));
    if (const Status saved = book.save(); !saved)
        return refuse(localizedFormat("The contact could not be saved: %@", {saved.error()}));
    // m_person changes only after a successful save, so a later done compares the birthday with
    // the saved value.
    m_person = edited;
    if (m_delegate != nullptr)
        m_delegate->personWasEdited(edited);
    ui::NavigationController* navigation = navigationController();
    // With a parent set, pops straight back to it past any screens in between; without one, pops a
    // single level.
    if (navigation != nullptr && m_parent != nullptr)
        navigation->popToViewController(m_parent, true);
    else if (navigation != nullptr)
        navigation->popViewController(true);
    return true;
}

void SSEditPersonViewController::cancel()
{
    // Leaves without writing anything; typed text and picture changes are dropped.
    if (ui::NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}

void SSEditPersonViewController::choosePicture()
{
    // The callback holds a weak token of the view's lifetime, so an answer that arrives after the
    // view is gone, or a cancelled choice, changes nothing.
    m_services.chooseFile(localized("Choose Picture"), "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)",
        [this, alive = std::weak_ptr<int>(view()->lifetime())](std::optional<std::string> file) {
            if (file && !alive.expired())
                setPictureFromFile(*file);
        });
}

bool SSEditPersonViewController::setPictureFromFile(const std::string& file)
{
    // The read is capped at maximumPictureBytes. A failed read and an unreadable image show the
    // same alert; only the log tells them apart.
    const Result<Data> bytes = readFile(file, maximumPictureBytes);
    if (!bytes || !imageDataIsReadable(*bytes)) {
        Log::write("picture %s not taken: %s", file.c_str(), bytes ? "not a picture" : bytes.error().c_str());
        auto* alert = new ui::AlertView(
            localized("Program"), localized("This file is not a picture that can be used."), nullptr, localized("OK"));
        alert->show();
        return false;
    }
    // Keeps the full file bytes, not the thumbnail; they reach the book only through done.
    m_person.imageData = *bytes;
    showPicture();
    return true;
}

void SSEditPersonViewController::removePicture()
{
    // With the data cleared, showPicture falls back to the default person image.
    m_person.imageData.clear();
    showPicture();
}

void SSEditPersonViewController::showPicture()
{
    // Before viewDidLoad there is no image view, so a picture set earlier is only stored and shown
    // when the view loads.
    if (m_picture == nullptr)
        return;
    // No data, or a thumbnail that comes back empty, shows the default person image.
    const Data thumbnail = m_person.hasImageData() ? contactThumbnail(m_person.imageData) : Data();
    m_picture->setImage(thumbnail.empty() ? ui::Image::named("ABPicturePerson")
                                          : ui::Image::fromData(thumbnail.data(), thumbnail.size()));
}

} // namespace orbisend
