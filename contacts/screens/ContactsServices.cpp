/*
 * Fills each empty member of a copy of ContactsServices with the application's shared service,
 * leaving every given member as it is.
 */
#include "contacts/screens/ContactsServices.h"

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "info/KPPlayer.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/URLOpener.h"

namespace orbisend {

ContactsServices ContactsServices::resolved() const
{
    ContactsServices services = *this;
    if (services.addressBook == nullptr)
        services.addressBook = &defaultAddressBook();
    if (services.center == nullptr)
        services.center = &NotificationCenter::defaultCenter();
    if (services.urls == nullptr)
        services.urls = &URLOpener::sharedOpener();
    if (!services.playSound)
        services.playSound = [](Sound sound) { KPPlayer::defaultPlayer().playWithSound(sound); };
    if (!services.chooseFile)
        services.chooseFile = ui::chooseFileToOpen;
    // The hosts are read from the standard settings once, here; the copy keeps those strings even
    // if the settings change later.
    if (!services.hosts)
        services.hosts = std::make_shared<const ContactServiceHosts>(
            ContactServiceHosts::fromSettings(UserDefaults::standardUserDefaults()));
    return services;
}

} // namespace orbisend
