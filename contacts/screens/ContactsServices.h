#pragma once

#include <functional>
#include <memory>

#include "common/Sound.h"
#include "contacts/WebLookups.h"
#include "platform/peer/PeerSession.h"
#include "uikit/FileChooser.h"
#include "uikit/NavigationItem.h"

namespace orbisend {

class AddressBook;
class NotificationCenter;
class URLOpener;

// What the contacts screens reach beyond the toolkit. Empty members take the application's
// shared services (resolved() fills them in); tests put their twins in.
struct ContactsServices {
    AddressBook* addressBook = nullptr;
    NotificationCenter* center = nullptr;
    URLOpener* urls = nullptr;
    std::function<void(Sound)> playSound;
    // Asks the user for a file to read ("Import…", a new picture).
    std::function<void(const std::string& title, const std::string& nameFilter, ui::FileChosen chosen)> chooseFile;
    // The picker's connection button on a screen's navigation item, for a link state; the
    // action connects or disconnects. Without it the screen shows none.
    std::function<void(ui::NavigationItem& item, PeerState bluetoothState, std::function<void()> action)>
        showConnectionButton;
    // From the settings when not given.
    std::shared_ptr<const ContactServiceHosts> hosts;

    ContactsServices resolved() const;
};

} // namespace orbisend
