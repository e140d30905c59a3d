#pragma once

#include <vector>

#include "common/PickedItemRecords.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

class SMContactsSelector;

// Hears what the contacts selector picked. For the vCard request every record is a person's
// vCard; for the others it is the chosen value's UTF-8 text.
class SMContactsSelectorDelegate {
public:
    virtual ~SMContactsSelectorDelegate() = default;
    virtual void contactsSelector(SMContactsSelector& selector, const ContactRecord& didSelectContact) = 0;
    virtual void contactsSelector(SMContactsSelector& selector, const std::vector<ContactRecord>& didSelectContacts)
        = 0;
};

// The screen that opened the selector: it lends the link state and connects or disconnects.
class SMContactsSelectorParent {
public:
    virtual ~SMContactsSelectorParent() = default;
    virtual PeerState bluetoothState() const = 0;
    virtual void cancelImagePicker() = 0;
};

} // namespace orbisend
