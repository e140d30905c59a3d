#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbisend {

// The devices this one has been connected to. Their display names stay in "peers.plist" (an
// array in the order first connected, for whatever else reads it); beside it, "peerKeys.plist"
// maps each name to the fingerprint it was last connected with, and "peerAddresses.plist" to the
// address ("host:port") it was last linked at, where it is looked for first on the next start. A
// name is trusted again only with its key; an address only says where to look. Any file missing
// or unreadable means nothing remembered in it; each is written whole, atomically, after every
// change. Main thread only.
class RememberedPeers {
public:
    enum class Recognition {
        Unknown, // a new name, or a remembered one with no key on record: asked as any other
        Known, // the name with the key it was connected with
        KeyChanged, // the name with another key: another device, or this one made anew
        LooksLike, // a new name that looks like a remembered one (invisible or look-alike letters)
    };

    static constexpr const char* keysFileName = "peerKeys.plist";
    static constexpr const char* addressesFileName = "peerAddresses.plist";

    explicit RememberedPeers(std::filesystem::path peersFile);

    const std::vector<std::string>& names() const { return m_names; }
    std::optional<std::string> fingerprintFor(const std::string& name) const;
    Recognition recognise(const std::string& name, const std::string& fingerprint) const;
    // The remembered name a new one looks like, if any.
    std::optional<std::string> lookAlikeOf(const std::string& name) const;

    // Adds a name; true when it was new (and the names file was written).
    bool addName(const std::string& name);
    // Records the key a name was connected with, replacing the one before.
    void setFingerprint(const std::string& name, const std::string& fingerprint);
    // The last addresses of the names that have a key, for looking there first.
    std::vector<std::string> addressesOfKnownPeers() const;
    // Records where a name was linked at ("host:port"), replacing the address before.
    void setAddress(const std::string& name, const std::string& address);
    // Takes a name, its key and its address out; false when the name was not remembered.
    bool forget(const std::string& name);

private:
    void load();
    void writeNames() const;
    void writeKeys() const;
    void writeAddresses() const;

    std::filesystem::path m_peersFile;
    std::filesystem::path m_keysFile;
    std::filesystem::path m_addressesFile;
    std::vector<std::string> m_names;
    std::map<std::string, std::string> m_keys;
    std::map<std::string, std::string> m_addresses;
};

// The question put to the user about a device that asks to connect: the product's sentence, and
// under it a warning when the device's key is not the one remembered for its name.
// remembered is the key on record for the name, shown beside the new one when they differ.
std::string connectionRequestText(const std::string& name, const std::string& fingerprint,
    RememberedPeers::Recognition recognition, const std::string& remembered = {});
// The warning about a remembered name that comes with another key, both keys named.
std::string keyChangedText(const std::string& fingerprint, const std::string& remembered);

} // namespace orbisend
