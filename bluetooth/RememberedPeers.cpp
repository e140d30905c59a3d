/*
 * Keeps the remembered names, keys and addresses in memory, loaded once at construction from three
 * property-list files, and rewrites a file whole after each change to it. Trust goes by pairing:
 * fingerprintFor yields a key only for a name that is also in the names list, recognise compares
 * that key with the one a device proves, and addressesOfKnownPeers offers only the addresses of
 * such names. connectionRequestText and keyChangedText turn a recognition into the localized
 * question and warning shown to the user.
 */
#include "bluetooth/RememberedPeers.h"

#include <algorithm>

#include "foundation/DisplayName.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "platform/peer/DeviceIdentity.h"
#include "platform/peer/LanPeerOptions.h"

namespace orbisend {

// The keys and addresses paths are built from m_peersFile's folder, which works only because
// m_peersFile is declared before them and so is initialised first.
RememberedPeers::RememberedPeers(std::filesystem::path peersFile)
    : m_peersFile(std::move(peersFile))
    , m_keysFile(m_peersFile.parent_path() / keysFileName)
    , m_addressesFile(m_peersFile.parent_path() / addressesFileName)
{
    load();
}

void RememberedPeers::load()
{
    // Clearing first makes a missing or unreadable file mean nothing remembered in it, rather than
    // leftovers from an earlier load.
    m_names.clear();
    m_keys.clear();
    m_addresses.clear();
    if (std::filesystem::exists(m_peersFile)) {
        const auto names = PropertyList::read(m_peersFile);
        if (names && names->asArray()) {
            for (const auto& name : *names->asArray()) {
                const auto* text = name.asString();
                // Entries that are not strings are skipped, and a repeated name keeps only its
                // first place, so names stays a list of distinct strings.
                if (text && std::find(m_names.begin(), m_names.end(), *text) == m_names.end())
                    m_names.push_back(*text);
            }
        } else {
            // The log tells a file that parsed with a non-array root apart from one that failed to
            // parse; both leave no names.
            Log::write("peers.plist unreadable, no remembered peers: %s",
                names ? "root is not an array" : names.error().c_str());
        }
    }
    if (std::filesystem::exists(m_keysFile)) {
        // A damaged keys file costs a question, never trust: its names are asked about again.
        const auto keys = PropertyList::read(m_keysFile);
        if (keys && keys->asDictionary()) {
            // Values that are not strings or not well-formed fingerprints are dropped, so their
            // names recognise as Unknown and are asked about again.
            for (const auto& [name, fingerprint] : *keys->asDictionary())
                if (const auto* text = fingerprint.asString(); text && Fingerprint::isWellFormed(*text))
                    m_keys[name] = *text;
        } else {
            Log::write("%s unreadable, remembered peers will be asked again: %s", keysFileName,
                keys ? "root is not a dictionary" : keys.error().c_str());
        }
    }
    if (std::filesystem::exists(m_addressesFile)) {
        // Only where to look first: a damaged file costs a moment of looking, nothing else.
        const auto addresses = PropertyList::read(m_addressesFile);
        if (addresses && addresses->asDictionary()) {
            for (const auto& [name, address] : *addresses->asDictionary())
                if (const auto* text = address.asString(); text && splitPeerAddress(*text))
                    m_addresses[name] = *text;
        } else {
            Log::write("%s unreadable, remembered peers are found by beacons alone", addressesFileName);
        }
    }
}

std::vector<std::string> RememberedPeers::addressesOfKnownPeers() const
{
    std::vector<std::string> addresses;
    // A name counts only when fingerprintFor gives it a key, and a shared address is listed once:
    // with a at "h:1" and b at "h:1", both keyed, the result is just ["h:1"].
    for (const auto& [name, address] : m_addresses)
        if (fingerprintFor(name) && std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    return addresses;
}

void RememberedPeers::setAddress(const std::string& name, const std::string& address)
{
    // An empty or unsplittable address is ignored, and an unchanged one returns before the file is
    // written.
    if (address.empty() || !splitPeerAddress(address))
        return;
    const auto found = m_addresses.find(name);
    if (found != m_addresses.end() && found->second == address)
        return;
    m_addresses[name] = address;
    writeAddresses();
}

std::optional<std::string> RememberedPeers::fingerprintFor(const std::string& name) const
{
    const auto found = m_keys.find(name);
    // A key left behind for a name that is no longer in the names list yields nothing, so that
    // name is not trusted.
    if (found == m_keys.end() || std::find(m_names.begin(), m_names.end(), name) == m_names.end())
        return std::nullopt;
    return found->second;
}

RememberedPeers::Recognition RememberedPeers::recognise(const std::string& name, const std::string& fingerprint) const
{
    const std::optional<std::string> remembered = fingerprintFor(name);
    // With no usable key the name is either a look-alike of another remembered name or simply
    // Unknown; this covers remembered names that have no key on record.
    if (!remembered)
        return lookAlikeOf(name) ? Recognition::LooksLike : Recognition::Unknown;
    // An empty fingerprint from the device never counts as Known; against a remembered key it
    // gives KeyChanged.
    return !fingerprint.empty() && *remembered == fingerprint ? Recognition::Known : Recognition::KeyChanged;
}

std::optional<std::string> RememberedPeers::lookAlikeOf(const std::string& name) const
{
    // Names are compared by skeleton, not raw text, and the name itself is skipped, so a
    // remembered name never looks like itself; the first match in names order is returned.
    const std::string skeleton = nameSkeleton(name);
    for (const std::string& known : m_names)
        if (known != name && nameSkeleton(known) == skeleton)
            return known;
    return std::nullopt;
}

bool RememberedPeers::addName(const std::string& name)
{
    // A duplicate returns false without writing the file.
    if (std::find(m_names.begin(), m_names.end(), name) != m_names.end())
        return false;
    m_names.push_back(name);
    writeNames();
    return true;
}

void RememberedPeers::setFingerprint(const std::string& name, const std::string& fingerprint)
{
    // A malformed fingerprint is ignored without a word, and the same key again skips the write.
    if (!Fingerprint::isWellFormed(fingerprint))
        return;
    const auto found = m_keys.find(name);
    if (found != m_keys.end() && found->second == fingerprint)
        return;
    m_keys[name] = fingerprint;
    writeKeys();
}

bool RememberedPeers::forget(const std::string& name)
{
    const auto found = std::find(m_names.begin(), m_names.end(), name);
    // The key and the address go even when the name is not in the list, and their files are
    // written then too; the result still reports false.
    const bool hadKey = m_keys.erase(name) > 0;
    if (m_addresses.erase(name) > 0)
        writeAddresses();
    if (found == m_names.end()) {
        if (hadKey)
            writeKeys();
        return false;
    }
    m_names.erase(found);
    writeNames();
    if (hadKey)
        writeKeys();
    return true;
}

void RememberedPeers::writeNames() const
{
    // A failed write is only logged: memory keeps the change, so the file differs from it until
    // that file is next written successfully.
    const Status written = PropertyList::write(m_peersFile, Value(Value::Array(m_names.begin(), m_names.end())));
    if (!written)
        Log::write("peers.plist not written: %s", written.error().c_str());
}

void RememberedPeers::writeKeys() const
{
    Value::Dictionary keys;
    for (const auto& [name, fingerprint] : m_keys)
        keys[name] = Value(fingerprint);
    const Status written = PropertyList::write(m_keysFile, Value(std::move(keys)));
    if (!written)
        Log::write("%s not written: %s", keysFileName, written.error().c_str());
}

void RememberedPeers::writeAddresses() const
{
    Value::Dictionary addresses;
    for (const auto& [name, address] : m_addresses)
        addresses[name] = Value(address);
    const Status written = PropertyList::write(m_addressesFile, Value(std::move(addresses)));
    if (!written)
        Log::write("%s not written: %s", addressesFileName, written.error().c_str());
}

std::string connectionRequestText(const std::string& name, const std::string& fingerprint,
    RememberedPeers::Recognition recognition, const std::string& remembered)
{
    // Known adds nothing to this sentence; the other cases append a warning or the bare key under
    // it.
    std::string text = stringWithFormat(localized("%@\nwould you like to connect ?"), {name});
    switch (recognition) {
    case RememberedPeers::Recognition::Known:
        break;
    case RememberedPeers::Recognition::KeyChanged:
        // remembered defaults to empty, and keyChangedText then names only the new key.
        text += "\n\n" + keyChangedText(fingerprint, remembered);
        break;
    case RememberedPeers::Recognition::LooksLike:
        text += "\n\n"
            + stringWithFormat(localized("Warning: this name only looks like the name of a device you connected to "
                                         "before. Its key is %@."),
                {Fingerprint::shortForm(fingerprint)});
        break;
    case RememberedPeers::Recognition::Unknown:
        // The first meeting: the key to compare with what the other screen shows.
        if (!fingerprint.empty())
            text += "\n" + stringWithFormat(localized("Key: %@"), {Fingerprint::shortForm(fingerprint)});
        break;
    }
    return text;
}

std::string keyChangedText(const std::string& fingerprint, const std::string& remembered)
{
    // With an empty remembered key the warning can name only the current key; otherwise both keys
    // appear, the new one first.
    if (remembered.empty())
        return stringWithFormat(localized("Warning: the key of this device has changed since you last connected (it is "
                                          "now %@), so it may be another device using the same name."),
            {Fingerprint::shortForm(fingerprint)});
    return stringWithFormat(localized("Warning: the key of this device has changed since you last connected (it is "
                                      "now %@, it was %@), so it may be another device using the same name."),
        {Fingerprint::shortForm(fingerprint), Fingerprint::shortForm(remembered)});
}

} // namespace orbisend
