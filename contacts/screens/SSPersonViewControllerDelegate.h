#pragma once

#include "platform/contacts/AddressBook.h"

namespace orbisend {

class SSPersonViewController;

// Hears what the person's detail and edit views did to the book, before they leave the screen.
class SSPersonViewControllerDelegate {
public:
    virtual ~SSPersonViewControllerDelegate() = default;
    virtual void personViewController(SSPersonViewController& controller, const Person& didDeleteContact) = 0;
    // The edit screen saved the person.
    virtual void personWasEdited(const Person& person) = 0;
    // "Send" on the detail view.
    virtual void sendPerson(RecordID person) = 0;
};

} // namespace orbisend
