#include "contacts/screens/SSEditPersonViewController.h"

#include "contacts/StringAdditions.h"
#include "contacts/screens/SMContactsSelector.h"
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

constexpr double margin = 10;
constexpr double fieldHeight = 31;
constexpr double gap = 6;

// The placeholders, which also name the fields for tests and the scripted user.
constexpr const char* firstPlaceholder = "First";
constexpr const char* middlePlaceholder = "Middle";
constexpr const char* lastPlaceholder = "Last";
constexpr const char* companyPlaceholder = "Company";
constexpr const char* phonePlaceholder = "Phone";
constexpr const char* emailPlaceholder = "E-mail";
constexpr const char* streetPlaceholder = "Street";
constexpr const char* cityPlaceholder = "City";
constexpr const char* statePlaceholder = "State";
constexpr const char* zipPlaceholder = "ZIP";
constexpr const char* countryPlaceholder = "Country";

ui::Button* textButton(const std::string& title, const ui::Rect& frame)
{
    auto* button = new ui::Button(ui::ButtonType::RoundedRect, frame);
    button->setTitle(title);
    button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(13));
    return button;
}

} // namespace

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
    m_scrollView = new ui::ScrollView(bounds);
    m_scrollView->setAutoresizingMask(ui::FlexibleSize);
    view()->addSubview(m_scrollView);

    double y = margin;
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
    y += 64 + 2 * gap;

    addField(firstPlaceholder, m_person.firstName, y);
    addField(middlePlaceholder, m_person.middleName, y);
    addField(lastPlaceholder, m_person.lastName, y);
    addField(companyPlaceholder, m_person.organization, y);

    addCaption(localized("Phone numbers"), y);
    for (const LabeledValue& phone : m_person.phones) {
        m_phoneLabels.push_back(phone.label);
        addField(phonePlaceholder, phone.value, y);
    }
    addField(phonePlaceholder, "", y);
    addCaption(localized("E-mail addresses"), y);
    for (const LabeledValue& email : m_person.emails) {
        m_emailLabels.push_back(email.label);
        addField(emailPlaceholder, email.value, y);
    }
    addField(emailPlaceholder, "", y);
    addCaption(localized("Addresses"), y);
    std::vector<PostalAddress> addresses = m_person.addresses;
    addresses.emplace_back();
    for (const PostalAddress& address : addresses) {
        m_addressLabels.push_back(address.label);
        addField(streetPlaceholder, address.street, y);
        addField(cityPlaceholder, address.city, y);
        addField(statePlaceholder, address.state, y);
        addField(zipPlaceholder, address.zip, y);
        addField(countryPlaceholder, address.country, y);
        y += gap;
    }
    m_scrollView->setContentSize({bounds.width, y + margin});
    if (ui::TextField* first = field(firstPlaceholder))
        first->becomeFirstResponder();
}

void SSEditPersonViewController::addCaption(const std::string& caption, double& y)
{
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
    auto* textField = new ui::TextField({margin, y, view()->bounds().width - 2 * margin, fieldHeight});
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

ui::TextField* SSEditPersonViewController::field(const std::string& placeholder, std::size_t index) const
{
    for (const Field& field : m_fields)
        if (field.placeholder == placeholder && index-- == 0)
            return field.textField;
    return nullptr;
}

Person SSEditPersonViewController::personFromFields() const
{
    Person person = m_person;
    const auto text = [this](const char* placeholder, std::size_t index) {
        const ui::TextField* found = field(placeholder, index);
        return found != nullptr ? trim(found->text()) : std::string();
    };
    person.firstName = text(firstPlaceholder, 0);
    person.middleName = text(middlePlaceholder, 0);
    person.lastName = text(lastPlaceholder, 0);
    person.organization = text(companyPlaceholder, 0);
    const auto labeled = [&](const char* placeholder, const std::vector<std::string>& labels, std::string_view fresh) {
        std::vector<LabeledValue> values;
        for (std::size_t index = 0; index <= labels.size(); ++index) {
            std::string value = text(placeholder, index);
            if (!value.empty())
                values.push_back({index < labels.size() ? labels[index] : std::string(fresh), std::move(value)});
        }
        return values;
    };
    person.phones = labeled(phonePlaceholder, m_phoneLabels, PersonLabel::mobile);
    person.emails = labeled(emailPlaceholder, m_emailLabels, PersonLabel::home);
    person.addresses.clear();
    for (std::size_t index = 0; index < m_addressLabels.size(); ++index) {
        PostalAddress address {m_addressLabels[index].empty() ? std::string(PersonLabel::home) : m_addressLabels[index],
            text(streetPlaceholder, index), text(cityPlaceholder, index), text(statePlaceholder, index),
            text(zipPlaceholder, index), text(countryPlaceholder, index)};
        if (!address.street.empty() || !address.city.empty() || !address.state.empty() || !address.zip.empty()
            || !address.country.empty())
            person.addresses.push_back(std::move(address));
    }
    return person;
}

bool SSEditPersonViewController::done()
{
    const Person edited = personFromFields();
    const auto refuse = [](const std::string& message) {
        auto* alert = new ui::AlertView(localized("Program"), message, nullptr, localized("OK"));
        alert->show();
        return false;
    };
    if (!edited.hasNameOrOrganization())
        return refuse(localized("A contact needs a name or a company."));
    AddressBook& book = *m_services.addressBook;
    if (const Status updated = book.updatePerson(edited); !updated)
        return refuse(localizedFormat("The contact could not be saved: %@", {updated.error()}));
    if (const Status saved = book.save(); !saved)
        return refuse(localizedFormat("The contact could not be saved: %@", {saved.error()}));
    m_person = edited;
    if (m_delegate != nullptr)
        m_delegate->personWasEdited(edited);
    ui::NavigationController* navigation = navigationController();
    if (navigation != nullptr && m_parent != nullptr)
        navigation->popToViewController(m_parent, true);
    else if (navigation != nullptr)
        navigation->popViewController(true);
    return true;
}

void SSEditPersonViewController::cancel()
{
    if (ui::NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}

void SSEditPersonViewController::choosePicture()
{
    m_services.chooseFile(localized("Choose Picture"), "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)",
        [this, alive = std::weak_ptr<int>(view()->lifetime())](std::optional<std::string> file) {
            if (file && !alive.expired())
                setPictureFromFile(*file);
        });
}

bool SSEditPersonViewController::setPictureFromFile(const std::string& file)
{
    const Result<Data> bytes = readFile(file, maximumPictureBytes);
    if (!bytes || !imageDataIsReadable(*bytes)) {
        Log::write("picture %s not taken: %s", file.c_str(), bytes ? "not a picture" : bytes.error().c_str());
        auto* alert = new ui::AlertView(
            localized("Program"), localized("This file is not a picture that can be used."), nullptr, localized("OK"));
        alert->show();
        return false;
    }
    m_person.imageData = *bytes;
    showPicture();
    return true;
}

void SSEditPersonViewController::removePicture()
{
    m_person.imageData.clear();
    showPicture();
}

void SSEditPersonViewController::showPicture()
{
    if (m_picture == nullptr)
        return;
    const Data thumbnail = m_person.hasImageData() ? contactThumbnail(m_person.imageData) : Data();
    m_picture->setImage(thumbnail.empty() ? ui::Image::named("ABPicturePerson")
                                          : ui::Image::fromData(thumbnail.data(), thumbnail.size()));
}

} // namespace orbisend
