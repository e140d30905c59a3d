/*
 * Tests the device identity kept on disk, fingerprint formatting and parsing, and TLS channels
 * that carry bytes between two peers. A LinkSecurity is made from a DeviceIdentity, then hands out
 * one LinkChannel per connection, in the client or the server role, over a MemoryPipe. The pipe
 * joins the two ends in memory, so each handshake step and each record can be pumped, inspected or
 * altered by hand. Channels must finish handshake() before write() succeeds, and write() only
 * gathers bytes until flush() sends them.
 */
#include "platform/peer/TlsLinkSecurity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "tests/peer/TlsTestPeers.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

using testing::CertificateFault;
using testing::MemoryPipe;
using testing::RawTlsClient;

// Reports a failed make() as a non-fatal expectation and returns null, so the calling test has
// already logged why it cannot go on.
std::shared_ptr<const LinkSecurity> securityOf(const DeviceIdentity& identity)
{
    auto made = TlsLinkSecurity::make(identity);
    EXPECT_TRUE(made.ok()) << made.error();
    return made ? *made : nullptr;
}

DeviceIdentity freshIdentity()
{
    auto made = DeviceIdentity::generate();
    EXPECT_TRUE(made.ok()) << made.error();
    return *made;
}

// The stat result is not checked, but status starts zeroed, so a missing file reads as mode 0. The
// mask keeps only permission bits: for example, st_mode 0100600 becomes 0600.
mode_t permissionsOf(const std::filesystem::path& file)
{
    struct stat status { };
    ::stat(file.c_str(), &status);
    return status.st_mode & 0777;
}

// The first loadOrCreate writes the identity owner-only, and later loads return the same key and
// certificate, unlike a freshly generated identity.
TEST(DeviceIdentityTest, MadeOnceOwnerOnlyAndTheSameOnEveryLoad)
{
    TemporaryFolder home;
    const auto first = DeviceIdentity::loadOrCreate(home.path());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(Fingerprint::isWellFormed(first->fingerprint)) << first->fingerprint;
    const auto file = home.path() / DeviceIdentity::fileName;
    EXPECT_EQ(permissionsOf(file), 0600u);

    const auto again = DeviceIdentity::loadOrCreate(home.path());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->fingerprint, first->fingerprint);
    EXPECT_EQ(again->pem(), first->pem());
    EXPECT_NE(freshIdentity().fingerprint, first->fingerprint);

    // A file others could read is closed to them, not replaced.
    ::chmod(file.c_str(), 0644);
    LogCapture log;
    EXPECT_EQ(DeviceIdentity::loadOrCreate(home.path())->fingerprint, first->fingerprint);
    EXPECT_EQ(permissionsOf(file), 0600u);
    EXPECT_TRUE(log.contains("now owner-only"));
}

// Each damaged form of the file must be renamed with a ".damaged" suffix, logged, and replaced by
// a new identity that later loads keep returning.
TEST(DeviceIdentityTest, DamagedFileIsKeptAsideAndReplacedByANewIdentity)
{
    const DeviceIdentity other = freshIdentity();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"garbage", "hello"},
        {"certificate without key", other.certificatePem},
        {"key of another certificate", other.certificatePem + freshIdentity().privateKeyPem},
        {"cut short", other.pem().substr(0, other.pem().size() / 2)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new folder per row, so one row's renamed file cannot satisfy the existence check of
        // the next.
        TemporaryFolder home;
        const auto file = home.path() / DeviceIdentity::fileName;
        ASSERT_TRUE(writeFileAtomically(file, row.text).ok());
        LogCapture log;
        const auto loaded = DeviceIdentity::loadOrCreate(home.path());
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_NE(loaded->fingerprint, other.fingerprint);
        EXPECT_TRUE(log.contains("is damaged"));
        EXPECT_TRUE(std::filesystem::exists(home.path() / (std::string(DeviceIdentity::fileName) + ".damaged")));
        // Loading again gives the replacement's fingerprint, which shows the new identity was
        // written back rather than only held in memory.
        EXPECT_EQ(DeviceIdentity::loadOrCreate(home.path())->fingerprint, loaded->fingerprint);
    }
}

TEST(FingerprintTest, ShownInGroupsAndTypedInAnyForm)
{
    const std::string fingerprint = "3f2a9c1b77d0e4a10b6d5e4f3c2b1a09f8e7d6c5b4a3928170615243342516ab";
    // shortForm shows only the first four groups of four digits in upper case, and longForm shows
    // every group, separated by spaces.
    EXPECT_EQ(Fingerprint::shortForm(fingerprint), "3F2A 9C1B 77D0 E4A1");
    EXPECT_EQ(Fingerprint::longForm(fingerprint),
        "3F2A 9C1B 77D0 E4A1 0B6D 5E4F 3C2B 1A09 F8E7 D6C5 B4A3 9281 7061 5243 3425 16AB");
    EXPECT_TRUE(Fingerprint::isWellFormed(fingerprint));
    EXPECT_FALSE(Fingerprint::isWellFormed("3F2A"));

    const struct {
        const char* typed;
        std::optional<std::string> digits;
    } cases[] = {
        {"3f2a", "3f2a"},
        {"3F2A 9C1B", "3f2a9c1b"},
        {"3f:2a:9c", "3f2a9c"},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"3f2g", std::nullopt},
        {"-3f", std::nullopt},
    };
    // normalise lower-cases and drops spaces and colons. It gives nullopt for blank input, non-hex
    // characters such as 'g', or a leading '-'.
    for (const auto& row : cases)
        EXPECT_EQ(Fingerprint::normalise(row.typed), row.digits) << row.typed;
    EXPECT_EQ(Fingerprint::normalise(fingerprint + "0"), std::nullopt) << "longer than a fingerprint";
}

// Two channels joined in memory: the client's and the server's handshake is pumped by hand.
struct ChannelPair {
    // pipe is declared before client and server, so it is built first and both initialisers can
    // take its ends.
    ChannelPair(const LinkSecurity& clientSecurity, const LinkSecurity& serverSecurity)
        : client(clientSecurity.channel(LinkSecurity::Role::Client, pipe.clientEnd()))
        , server(serverSecurity.channel(LinkSecurity::Role::Server, pipe.serverEnd()))
    { }

    // Both handshakes, in turns, until both end or one fails.
    bool secure()
    {
        // Ten alternating turns cap the exchange. A turn's Result<bool> is an error on failure,
        // false while more messages are needed and true once that side is done.
        for (int turn = 0; turn < 10; ++turn) {
            const auto clientDone = client->handshake();
            const auto serverDone = server->handshake();
            if (!clientDone || !serverDone)
                return false;
            if (*clientDone && *serverDone)
                return true;
        }
        return false;
    }

    // Reads until a read returns 0, meaning nothing more is waiting. The 3000-byte buffer makes a
    // large payload span many reads. A failed read ends the loop with whatever was gathered.
    static Data readAll(LinkChannel& channel)
    {
        Data all;
        std::uint8_t buffer[3000];
        for (;;) {
            const auto got = channel.read(buffer);
            EXPECT_TRUE(got.ok()) << got.error();
            if (!got || *got == 0)
                return all;
            all.insert(all.end(), buffer, buffer + *got);
        }
    }

    MemoryPipe pipe;
    std::unique_ptr<LinkChannel> client;
    std::unique_ptr<LinkChannel> server;
};

TEST(TlsLinkChannelTest, BothEndsProveTheirKeysAndBytesCrossSealedBothWays)
{
    const DeviceIdentity alice = freshIdentity();
    const DeviceIdentity bob = freshIdentity();
    const auto aliceSecurity = securityOf(alice);
    const auto bobSecurity = securityOf(bob);
    EXPECT_EQ(aliceSecurity->fingerprint(), alice.fingerprint);
    ChannelPair pair(*aliceSecurity, *bobSecurity);
    // A write made before the handshake must fail instead of being queued.
    EXPECT_FALSE(pair.client->write(Data {1}).ok()) << "nothing is written before the handshake";
    ASSERT_TRUE(pair.secure());
    EXPECT_EQ(pair.client->peerFingerprint(), bob.fingerprint);
    EXPECT_EQ(pair.server->peerFingerprint(), alice.fingerprint);

    // Small writes gather until flushed; a large one goes at once; both arrive whole and in order.
    const std::string secret = "Jane Doe, +1 555 0100";
    Data sent;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(
            pair.client->write(std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size())).ok());
        sent.insert(sent.end(), secret.begin(), secret.end());
    }
    // After three writes, all three copies of the string are still held on the client, and the
    // server reads nothing until flush.
    EXPECT_EQ(pair.client->gatheredBytes(), sent.size());
    EXPECT_TRUE(ChannelPair::readAll(*pair.server).empty());
    ASSERT_TRUE(pair.client->flush().ok());
    EXPECT_EQ(pair.client->gatheredBytes(), 0u);
    // A 300 KiB payload whose bytes are i * 31 truncated to eight bits, so any reordering or loss
    // shows up in the comparison.
    Data large(300 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 31);
    ASSERT_TRUE(pair.client->write(large).ok());
    ASSERT_TRUE(pair.client->flush().ok());
    sent.insert(sent.end(), large.begin(), large.end());
    // toServer holds every byte the client sent, so finding the plaintext there would mean it
    // crossed unencrypted.
    const std::string onTheWire(pair.pipe.toServer.begin(), pair.pipe.toServer.end());
    EXPECT_EQ(onTheWire.find(secret), std::string::npos) << "plaintext crossed in the clear";
    EXPECT_EQ(ChannelPair::readAll(*pair.server), sent);

    ASSERT_TRUE(pair.server->write(Data {'y'}).ok());
    ASSERT_TRUE(pair.server->flush().ok());
    EXPECT_EQ(ChannelPair::readAll(*pair.client), Data {'y'});

    // After close the client refuses writes, and the server reads nothing more and reports the
    // link as ended.
    pair.client->close();
    EXPECT_FALSE(pair.client->write(Data {1}).ok());
    EXPECT_TRUE(ChannelPair::readAll(*pair.server).empty());
    EXPECT_TRUE(pair.server->ended());
}

TEST(TlsLinkChannelTest, TamperedRecordEndsTheLink)
{
    const auto alice = securityOf(freshIdentity());
    const auto bob = securityOf(freshIdentity());
    ChannelPair pair(*alice, *bob);
    ASSERT_TRUE(pair.secure());
    ASSERT_TRUE(pair.client->write(Data(100, 'x')).ok());
    ASSERT_TRUE(pair.client->flush().ok());
    // Flips the low bit of a byte near the end of the last record, so the record's integrity check
    // must fail on read.
    pair.pipe.toServer[pair.pipe.toServer.size() - 20] ^= 0x01;
    std::uint8_t buffer[256];
    EXPECT_FALSE(pair.server->read(buffer).ok());
}

// A client the server must refuse, and what the server says about it.
TEST(TlsLinkChannelTest, ServerRefusesPeersWithoutAProperCertificate)
{
    const auto server = securityOf(freshIdentity());
    const DeviceIdentity expired = testing::craftedIdentity(CertificateFault::Expired);
    const DeviceIdentity forged = testing::craftedIdentity(CertificateFault::SignedByAnotherKey);
    const DeviceIdentity rsa = testing::craftedIdentity(CertificateFault::RsaKey);
    const struct {
        const char* name;
        const DeviceIdentity* identity;
        const char* reason;
    } cases[] = {
        {"no certificate", nullptr, "TLS handshake failed"},
        {"expired certificate", &expired, "expired"},
        {"certificate signed by another key", &forged, "not signed by its own key"},
        {"another kind of key", &rsa, "neither an Ed25519 nor a P-256 key"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        MemoryPipe pipe;
        auto channel = server->channel(LinkSecurity::Role::Server, pipe.serverEnd());
        RawTlsClient client(row.identity);
        // progress starts as a successful false so the loop runs. It stops when the server's
        // handshake errors or completes. RawTlsClient is fed the server's output and its own
        // output is moved to the server each turn.
        Result<bool> progress = false;
        for (int turn = 0; turn < 10 && progress && !*progress; ++turn) {
            client.receive(Data(pipe.toClient.begin(), pipe.toClient.end()));
            pipe.toClient.clear();
            client.handshake();
            const Data out = client.takeOutgoing();
            pipe.toServer.insert(pipe.toServer.end(), out.begin(), out.end());
            progress = channel->handshake();
        }
        ASSERT_FALSE(progress.ok()) << "refused";
        EXPECT_NE(progress.error().find(row.reason), std::string::npos) << progress.error();
        // A refused peer leaves no fingerprint behind, so nothing can treat it as identified.
        EXPECT_TRUE(channel->peerFingerprint().empty());
    }
}

TEST(TlsLinkChannelTest, ClientRefusesAServerWithABadCertificateAndGarbageFailsTheHandshake)
{
    const auto client = securityOf(freshIdentity());
    const auto expired = securityOf(testing::craftedIdentity(CertificateFault::Expired));
    ChannelPair pair(*client, *expired);
    EXPECT_FALSE(pair.secure());
    // Calling handshake again after secure() gave up returns an error that names the expired
    // certificate.
    const auto result = pair.client->handshake();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("expired"), std::string::npos) << result.error();

    MemoryPipe pipe;
    auto server = client->channel(LinkSecurity::Role::Server, pipe.serverEnd());
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // Plain HTTP bytes sent to a server channel must fail the handshake rather than be waited on.
    pipe.toServer.insert(pipe.toServer.end(), request.begin(), request.end());
    const auto garbage = server->handshake();
    ASSERT_FALSE(garbage.ok());
    EXPECT_NE(garbage.error().find("TLS handshake failed"), std::string::npos) << garbage.error();
}

TEST(TlsLinkChannelTest, TheHomesIdentityIsLoadedOncePerFolder)
{
    TemporaryFolder home;
    const auto first = TlsLinkSecurity::forFolder(home.path());
    ASSERT_TRUE(first.ok()) << first.error();
    const auto again = TlsLinkSecurity::forFolder(home.path());
    // The same folder yields the same shared object, and its fingerprint is that of the identity
    // stored in the folder.
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ((*first)->fingerprint(), DeviceIdentity::loadOrCreate(home.path())->fingerprint);
}

} // namespace
} // namespace orbisend
