#pragma once

#include <vector>

#include "contacts/screens/ContactsServices.h"
#include "contacts/screens/SSPersonViewControllerDelegate.h"
#include "uikit/ImageView.h"
#include "uikit/ScrollView.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"

namespace orbisend {

class SMContactsSelector;

// The edit screen: the person's names with prefix, suffix and nickname, company, birthday, phone
// numbers, e-mail and web addresses, postal addresses, note and picture as fields, each value
// with its label (home, work, mobile, other, or any text), editing from the start; an emptied
// field removes its value, the empty field at the end of each list adds one. Fields of the card
// it does not show stay as they were. "Done" refuses an e-mail address without "@" and a birthday
// that is not a date, naming the field; otherwise it saves the book at once, tells the selector
// and goes back to it. "Cancel" leaves without a change. Main thread only.
class SSEditPersonViewController final : public ui::ViewController {
public:
    // Pictures larger than a card may carry are refused.
    static constexpr std::uintmax_t maximumPictureBytes = 10u << 20;

    SSEditPersonViewController(Person person, ContactsServices services);

    SMContactsSelector* parent() const { return m_parent; }
    void setParent(SMContactsSelector* parent) { m_parent = parent; }
    void setDelegate(SSPersonViewControllerDelegate* delegate) { m_delegate = delegate; }
    const Person& person() const { return m_person; }

    // The field showing placeholder (e.g. "Phone") at position index among those with it; a
    // value's label field is named by its value's placeholder and " Label" ("Phone Label").
    ui::TextField* field(const std::string& placeholder, std::size_t index = 0) const;
    std::size_t fieldCount(const std::string& placeholder) const;
    ui::ImageView* pictureView() const { return m_picture; }

    void viewDidLoad() override;
    // "Done": the person from the fields, saved; false (and an alert) when it could not be.
    bool done();
    void cancel();
    void choosePicture();
    // Takes the picture in file as the person's; false when it is not a picture or too large.
    bool setPictureFromFile(const std::string& file);
    void removePicture();

private:
    struct Field {
        std::string placeholder;
        ui::TextField* textField = nullptr;
    };
    ui::TextField* addField(const std::string& placeholder, const std::string& text, double& y);
    // A label field and the value's field on one row; returns the value's.
    ui::TextField* addLabeledField(
        const std::string& placeholder, const std::string& label, const std::string& text, double& y);
    void addCaption(const std::string& caption, double& y);
    Person personFromFields() const;
    void showPicture();

    Person m_person;
    ContactsServices m_services;
    SMContactsSelector* m_parent = nullptr;
    SSPersonViewControllerDelegate* m_delegate = nullptr;
    ui::ScrollView* m_scrollView = nullptr;
    ui::ImageView* m_picture = nullptr;
    std::vector<Field> m_fields;
    std::string m_noteAsShown;
};

} // namespace orbisend
