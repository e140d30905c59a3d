/*
 * Tests RememberedPeers, which keeps remembered peer names in a property-list file and their key
 * fingerprints and last addresses in separate files beside it. Each test writes through one
 * instance and then opens a fresh instance on the same path to check what reached disk.
 * Recognition depends on both the name and the stored key. A remembered name with no key on record
 * stays Unknown, and a key that differs from the stored one gives KeyChanged. Damaged side files
 * are expected to lose only keys or addresses, never names.
 */
#include "bluetooth/RememberedPeers.h"

#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

using Recognition = RememberedPeers::Recognition;

// Each test gets its own temporary folder, so the names file and the keys file start absent.
class RememberedPeersTest : public ::testing::Test {
public:
    std::filesystem::path peersFile() const { return folder.path() / "peers.plist"; }
    // The keys file name comes from the class, so the test follows whatever name RememberedPeers
    // uses beside the names file.
    std::filesystem::path keysFile() const { return folder.path() / RememberedPeers::keysFileName; }

    TemporaryFolder folder;
    // Two distinct fingerprints from the in-process network; otherKey plays a peer presenting a
    // different key under Anna's name.
    const std::string annasKey = InProcessPeerNetwork::fingerprintFor(1);
    const std::string otherKey = InProcessPeerNetwork::fingerprintFor(2);
};

TEST_F(RememberedPeersTest, NamesKeepTheirFileAndKeysGoBesideIt)
{
    {
        // The inner scope closes this instance before the files are checked below.
        RememberedPeers peers(peersFile());
        EXPECT_TRUE(peers.addName("Anna"));
        // Adding a name already present reports false and adds no second entry, as the array check
        // below confirms.
        EXPECT_FALSE(peers.addName("Anna"));
        peers.setFingerprint("Anna", annasKey);
        EXPECT_TRUE(peers.addName("Boris")); // remembered before keys were: no key on record
    }
    // The names file holds only the plain array of names in adding order; Anna's fingerprint does
    // not appear in it.
    EXPECT_EQ(*PropertyList::read(peersFile()), Value(Value::Array {Value("Anna"), Value("Boris")}));
    RememberedPeers peers(peersFile());
    EXPECT_EQ(peers.recognise("Anna", annasKey), Recognition::Known);
    EXPECT_EQ(peers.recognise("Anna", otherKey), Recognition::KeyChanged);
    // An empty presented key counts as a changed key, not as an unknown peer, because Anna has a
    // key on record.
    EXPECT_EQ(peers.recognise("Anna", ""), Recognition::KeyChanged);
    // Boris is remembered but has no key, so no presented key can make him Known.
    EXPECT_EQ(peers.recognise("Boris", annasKey), Recognition::Unknown);
    EXPECT_EQ(peers.recognise("Clara", annasKey), Recognition::Unknown);

    EXPECT_TRUE(peers.forget("Anna"));
    EXPECT_FALSE(peers.forget("Anna"));
    // A fresh instance reads the forgetting from disk while the first instance is still open, so
    // forget writes at once.
    EXPECT_EQ(RememberedPeers(peersFile()).recognise("Anna", annasKey), Recognition::Unknown);
    EXPECT_EQ(*PropertyList::read(peersFile()), Value(Value::Array {Value("Boris")}));
    // Forgetting also drops Anna's key, leaving an empty dictionary in the keys file rather than
    // no file.
    EXPECT_EQ(*PropertyList::read(keysFile()), Value(Value::Dictionary {}));
}

TEST_F(RememberedPeersTest, LastAddressesOfKeyedPeersAreKeptAndGoWithTheirName)
{
    {
        RememberedPeers peers(peersFile());
        peers.addName("Anna");
        peers.setFingerprint("Anna", annasKey);
        peers.setAddress("Anna", "10.0.0.7:47211");
        peers.addName("Boris"); // no key: where he was is no reason to look for him
        peers.setAddress("Boris", "10.0.0.8:47211");
        // A value that is not an address is not kept; Anna's earlier address survives, as the
        // check after reopening shows.
        peers.setAddress("Anna", "not an address");
    }
    RememberedPeers peers(peersFile());
    // Only keyed peers contribute addresses, so Boris's address is absent.
    EXPECT_EQ(peers.addressesOfKnownPeers(), std::vector<std::string> {"10.0.0.7:47211"});
    // A bracketed IPv6 address with a zone and a port is accepted and replaces the earlier one.
    peers.setAddress("Anna", "[fe80::1%eth0]:40000");
    EXPECT_EQ(RememberedPeers(peersFile()).addressesOfKnownPeers(), std::vector<std::string> {"[fe80::1%eth0]:40000"});
    EXPECT_TRUE(peers.forget("Anna"));
    EXPECT_TRUE(RememberedPeers(peersFile()).addressesOfKnownPeers().empty());

    // Truncated property-list text over the addresses file checks that a file that fails to parse
    // yields no addresses rather than an error.
    ASSERT_TRUE(writeFileAtomically(folder.path() / RememberedPeers::addressesFileName, "<plist><di").ok());
    EXPECT_TRUE(RememberedPeers(peersFile()).addressesOfKnownPeers().empty()) << "a damaged file is no address";
}

TEST_F(RememberedPeersTest, DamagedKeysCostAQuestionNeverTrust)
{
    RememberedPeers(peersFile()).addName("Anna");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a property list", "<plist><dict><key>Anna</key><str"},
        {"not a dictionary", PropertyList::serialize(Value(Value::Array {Value(annasKey)}))},
        {"not a fingerprint", PropertyList::serialize(Value(Value::Dictionary {{"Anna", Value("3F2A")}}))},
        {"not a string", PropertyList::serialize(Value(Value::Dictionary {{"Anna", Value(7)}}))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(writeFileAtomically(keysFile(), row.text).ok());
        // Captures log output while the damaged keys file is read.
        LogCapture log;
        RememberedPeers peers(peersFile());
        EXPECT_EQ(peers.names(), std::vector<std::string> {"Anna"});
        // Unknown, not KeyChanged: an unreadable key record counts as no key at all, so the peer
        // is asked about again.
        EXPECT_EQ(peers.recognise("Anna", annasKey), Recognition::Unknown);
    }
}

} // namespace
} // namespace orbisend
