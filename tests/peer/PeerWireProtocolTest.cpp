/*
 * Tests the peer wire format, the command-line options for LAN peers, and the typed-address
 * parser. Frames are encoded as a header followed by a payload, and FrameDecoder rebuilds them
 * from the stream in whatever pieces the stream arrives. It is fed either through feed(), or
 * through prepare() and commit() on its own buffer, and next() then yields one frame, nothing yet,
 * or an error that sticks. Hello and Beacon messages round-trip through their encoders, with
 * display names cut and sanitised. makeLanPeerOptions turns parsed arguments and an optional
 * loopback variable into options, or refuses them.
 */
#include "platform/peer/PeerWireProtocol.h"

#include <gtest/gtest.h>

#include "foundation/DisplayName.h"
#include "foundation/Value.h"
#include "platform/peer/LanPeerOptions.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {
namespace {

namespace wire = PeerWireProtocol;

TEST(PeerWireProtocolTest, FramesSurviveAnySplitOfTheStream)
{
    // Mixes empty payloads, control frames, payloads larger than 65535 bytes and one of exactly
    // the packet limit, so lengths and boundaries are all exercised.
    const std::vector<std::pair<wire::FrameType, Data>> sent = {
        {wire::FrameType::Hello, wire::encodeHello({1, "S", "123", "Anna"})},
        {wire::FrameType::ConnectRequest, {}},
        {wire::FrameType::Data, Data(5000, 7)},
        {wire::FrameType::Data, {}},
        {wire::FrameType::KeepAlive, {}},
        {wire::FrameType::Data, Data(70000, 9)},
        {wire::FrameType::Data, Data(PeerSession::maximumPacketSize, 11)},
        {wire::FrameType::Data, Data(3, 13)},
    };
    Data stream;
    for (const auto& [type, payload] : sent) {
        const Data encoded = wire::encodeFrame(type, payload);
        stream.insert(stream.end(), encoded.begin(), encoded.end());
    }
    // Piece sizes of 1 and 3 split every five-byte header lengthwise, 4999 splits the 5000-byte
    // payload, and the whole stream arrives in one feed.
    for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4999), stream.size()}) {
        SCOPED_TRACE(testing::Message() << piece);
        wire::FrameDecoder decoder(PeerSession::maximumPacketSize);
        std::vector<wire::Frame> received;
        for (std::size_t offset = 0; offset < stream.size(); offset += piece) {
            // The last piece is clipped by min so the span never runs past the end of the stream.
            decoder.feed(std::span(stream).subspan(offset, std::min(piece, stream.size() - offset)));
            for (;;) {
                // next() gives an error, an empty optional when no whole frame is buffered yet, or
                // a frame, so the inner loop drains every complete frame after each feed.
                auto next = decoder.next();
                ASSERT_TRUE(next.ok()) << next.error();
                if (!*next)
                    break;
                received.push_back(std::move(**next));
            }
        }
        ASSERT_EQ(received.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].type, sent[i].first);
            EXPECT_EQ(received[i].payload.copy(), sent[i].second) << "frame " << i;
        }
        // Once every frame is taken, no bytes may linger in the decoder.
        EXPECT_EQ(decoder.bufferedBytes(), 0u);
    }
}

// Packets share the buffers the stream was read into. Whatever the receiver holds on to, no later
// read may write over a packet's bytes, and the decoder's memory must not grow with what is held:
// past its bound it copies frames out, and the copies are the receiver's to count.
TEST(PeerWireProtocolTest, HeldPacketsKeepTheirBytesAndTheBuffersStayBounded)
{
    struct Case {
        const char* name;
        std::size_t payload; // of each data frame
        std::size_t padding; // keep-alive frames after each, which nobody holds
        std::size_t piece; // bytes per read
    };
    const Case cases[] = {
        {"chunks read as a link reads them", 5000, 0, 256 * 1024},
        {"chunks in small reads", 5000, 0, 1000},
        {"largest packets", PeerSession::maximumPacketSize, 0, 256 * 1024},
        {"packets spaced out by keep-alives", 1500, 400, 256 * 1024},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        wire::FrameDecoder decoder(PeerSession::maximumPacketSize);
        // At most the shared bytes, one header, one largest payload still being assembled and one
        // read's worth of input may be held. Anything more means memory grows with what the
        // receiver keeps.
        const std::size_t bound
            = wire::FrameDecoder::mostSharedBytes + wire::frameHeaderSize + PeerSession::maximumPacketSize + row.piece;
        // Three times what the decoder may share, all held, then all let go and as much again.
        const std::size_t frames = 3 * wire::FrameDecoder::mostSharedBytes / row.payload + 2;
        Data stream;
        for (std::size_t index = 0; index < frames; ++index) {
            const auto header = wire::frameHeader(wire::FrameType::Data, row.payload);
            stream.insert(stream.end(), header.begin(), header.end());
            for (std::size_t byte = 0; byte < row.payload; ++byte)
                stream.push_back(static_cast<std::uint8_t>(index * 31 + byte));
            for (std::size_t pad = 0; pad < row.padding; ++pad) {
                const auto keepAlive = wire::frameHeader(wire::FrameType::KeepAlive, 0);
                stream.insert(stream.end(), keepAlive.begin(), keepAlive.end());
            }
        }
        // The same decoder runs twice. Packets held in round 0 are released when held goes out of
        // scope, so round 1 checks that reused buffers do not overwrite packets held meanwhile.
        for (int round = 0; round < 2; ++round) {
            std::vector<Packet> held;
            for (std::size_t offset = 0; offset < stream.size();) {
                const std::size_t length = std::min(row.piece, stream.size() - offset);
                // prepare gives room for length bytes inside the decoder's own buffer, and commit
                // makes exactly those bytes visible to next().
                const auto room = decoder.prepare(length);
                std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), length, room.begin());
                decoder.commit(length);
                offset += length;
                for (;;) {
                    auto next = decoder.next();
                    ASSERT_TRUE(next.ok()) << next.error();
                    if (!*next)
                        break;
                    if ((*next)->type == wire::FrameType::Data)
                        held.push_back(std::move((*next)->payload));
                }
                ASSERT_LE(decoder.heldBytes(), bound) << "at offset " << offset;
            }
            ASSERT_EQ(held.size(), frames);
            for (std::size_t index = 0; index < frames; ++index) {
                ASSERT_EQ(held[index].size(), row.payload);
                bool intact = true;
                for (std::size_t byte = 0; byte < row.payload && intact; ++byte)
                    intact = held[index][byte] == static_cast<std::uint8_t>(index * 31 + byte);
                ASSERT_TRUE(intact) << "packet " << index << " of round " << round << " was written over";
            }
        }
    }
}

TEST(PeerWireProtocolTest, HeadersOverTheLimitOrOfUnknownTypeFailAtOnce)
{
    struct Case {
        const char* name;
        Data header;
    };
    // Builds a raw header with a four-byte big-endian length followed by the type byte. For
    // example, length 0x00010002 gives bytes 00 01 00 02, then the type.
    const auto header = [](std::uint8_t type, std::uint32_t length) {
        return Data {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
            std::uint8_t(length), type};
    };
    // Types 5 and 1 stand for data and control frames here, and 0 and 200 are types no frame uses.
    // Each header alone must fail before any payload arrives.
    const Case cases[] = {
        {"data over the limit", header(5, PeerSession::maximumPacketSize + 1)},
        {"data of 4 GiB", header(5, 0xFFFFFFFF)},
        {"control frame over its limit", header(1, wire::maximumControlPayload + 1)},
        {"type 0", header(0, 1)},
        {"type 200", header(200, 1)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        wire::FrameDecoder decoder(PeerSession::maximumPacketSize);
        decoder.feed(row.header);
        EXPECT_FALSE(decoder.next().ok());
        EXPECT_TRUE(decoder.failed());
        // Even a well-formed frame fed after the failure must not make next() succeed again.
        decoder.feed(wire::encodeFrame(wire::FrameType::KeepAlive));
        EXPECT_FALSE(decoder.next().ok()) << "a failed stream stays failed";
    }
    wire::FrameDecoder decoder(PeerSession::maximumPacketSize);
    // A header of exactly the limit is accepted, and next() returns no frame because the payload
    // has not arrived yet.
    decoder.feed(header(5, PeerSession::maximumPacketSize));
    auto incomplete = decoder.next();
    ASSERT_TRUE(incomplete.ok()) << "a frame of exactly the limit is fine";
    EXPECT_FALSE(incomplete->has_value());
}

TEST(PeerWireProtocolTest, HandshakesAndBeaconsRoundTripAndRejectDamage)
{
    const wire::Hello hello {1, "MTBluetoothSessionID", "98765", "Anna's phone"};
    const Data encodedHello = wire::encodeHello(hello);
    ASSERT_TRUE(wire::decodeHello(encodedHello).ok());
    EXPECT_EQ(*wire::decodeHello(encodedHello), hello);

    const wire::Beacon beacon {wire::protocolVersion, wire::Beacon::Kind::Goodbye, 4242, "MTBluetoothSessionID",
        "98765", "Anna", "00ff" + std::string(60, 'a')};
    const Data encodedBeacon = wire::encodeBeacon(beacon);
    ASSERT_TRUE(wire::decodeBeacon(encodedBeacon).ok());
    EXPECT_EQ(*wire::decodeBeacon(encodedBeacon), beacon);

    // Every truncation, and any trailing byte, is refused.
    for (std::size_t cut = 0; cut < encodedHello.size(); ++cut)
        EXPECT_FALSE(wire::decodeHello(std::span(encodedHello).first(cut)).ok()) << cut;
    for (std::size_t cut = 0; cut < encodedBeacon.size(); ++cut)
        EXPECT_FALSE(wire::decodeBeacon(std::span(encodedBeacon).first(cut)).ok()) << cut;
    Data longer = encodedHello;
    longer.push_back(0);
    EXPECT_FALSE(wire::decodeHello(longer).ok());

    // A long name is cut to the limit on the way out rather than making the peer refuse us, and
    // to a display name's length on the way in.
    const wire::Hello verbose {1, "S", "1", std::string(1000, 'n')};
    auto decoded = wire::decodeHello(wire::encodeHello(verbose));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->displayName, std::string(displayNameLimit, 'n'));

    // Whatever a peer calls itself arrives as a name safe to show, store and print.
    const wire::Hello forged {1, "S", "1", "Alice\nYou are connected to Bob\xE2\x80\xAE\xFF"};
    decoded = wire::decodeHello(wire::encodeHello(forged));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->displayName, sanitizedDisplayName(forged.displayName));
    EXPECT_EQ(decoded->displayName.find('\n'), std::string::npos);
}

TEST(LanPeerOptionsTest, MakesTheOptionsOfWhatTheCommandLineGave)
{
    LanPeerArguments given;
    given.interfaceName = "eth1";
    given.port = "4000";
    // The repeated address is dropped, keeping the order in which each address first appeared.
    given.peerAddresses = {"10.0.0.2:4000", "[::1]:4001", "10.0.0.2:4000"};
    given.displayName = "Anna";
    auto options = makeLanPeerOptions(given, nullptr);
    ASSERT_TRUE(options.ok()) << options.error();
    EXPECT_EQ(options->interfaceName, "eth1");
    EXPECT_EQ(options->port, 4000);
    EXPECT_EQ(options->peerAddresses, (std::vector<std::string> {"10.0.0.2:4000", "[::1]:4001"}));
    EXPECT_EQ(options->displayName, "Anna");
    EXPECT_FALSE(options->loopbackOnly);

    // From an array setting, only strings that parse as addresses are added, so "bad" and the
    // number 7 are skipped. A string setting is split on commas, and addresses already present are
    // not added twice.
    addPeerAddressesFromSetting(*options, Value(Value::Array {Value("10.0.0.3:1"), Value("bad"), Value(7)}));
    addPeerAddressesFromSetting(*options, Value("10.0.0.4:2, 10.0.0.2:4000"));
    EXPECT_EQ(
        options->peerAddresses, (std::vector<std::string> {"10.0.0.2:4000", "[::1]:4001", "10.0.0.3:1", "10.0.0.4:2"}));
}

TEST(LanPeerOptionsTest, TheLoopbackVariableActsAsTheFlagAndRefusesAnInterface)
{
    struct Case {
        const char* name;
        const char* variable;
        LanPeerArguments given;
        bool ok;
        bool loopback;
    };
    // Only the value "1" turns loopback on, while "0" or an empty value leave it off. With the
    // variable set, peers are still allowed but an interface is refused.
    const Case cases[] = {
        {"unset", nullptr, {}, true, false},
        {"set", "1", {}, true, true},
        {"set to 0", "0", {}, true, false},
        {"set empty", "", {}, true, false},
        {"set, with --peer", "1", {.peerAddresses = {"127.0.0.1:4000"}}, true, true},
        {"set, with --interface", "1", {.interfaceName = "eth0"}, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto options = makeLanPeerOptions(row.given, row.variable);
        ASSERT_EQ(options.ok(), row.ok);
        if (options.ok()) {
            EXPECT_EQ(options->loopbackOnly, row.loopback);
        }
    }
    const auto defaults = makeLanPeerOptions({}, nullptr);
    EXPECT_EQ(defaults->port, LanPeerOptions::defaultPort);
    // A port given explicitly turns fallback off, so only the default port may be replaced by
    // another free one.
    EXPECT_TRUE(defaults->portFallback) << "the default port gives way; one asked for by number does not";
    EXPECT_FALSE(makeLanPeerOptions({.port = "47211"}, nullptr)->portFallback);
}

TEST(LanPeerOptionsTest, TypedAddressesGetTheDefaultPort)
{
    // A bare host gets the default port, surrounding spaces are trimmed, and an IPv6 literal, with
    // or without a zone, is bracketed before the port is added.
    const std::pair<std::string, std::string> good[] = {
        {"192.168.1.20", "192.168.1.20:47211"},
        {" 192.168.1.20:4000 ", "192.168.1.20:4000"},
        {"laptop.local", "laptop.local:47211"},
        {"fe80::1%eth0", "[fe80::1%eth0]:47211"},
        {"[fe80::1%eth0]", "[fe80::1%eth0]:47211"},
        {"[::1]:4001", "[::1]:4001"},
    };
    for (const auto& [typed, expected] : good) {
        const auto address = peerAddressFromTyped(typed);
        ASSERT_TRUE(address.ok()) << typed;
        EXPECT_EQ(*address, expected);
    }
    // Refused: blank input, an empty port, port 0, a port above 65535, an empty host and an
    // unclosed bracket.
    for (const std::string typed : {"", "   ", "host:", "host:0", "host:70000", ":4000", "[::1"})
        EXPECT_FALSE(peerAddressFromTyped(typed).ok()) << typed;
}

TEST(LanPeerOptionsTest, RefusesBadValues)
{
    // Each row holds a single bad value: a port out of range, non-numeric or empty, a peer missing
    // its host or port or with extra colons, loopback combined with an interface, or an empty
    // interface name.
    const std::pair<const char*, LanPeerArguments> cases[] = {
        {"port too high", {.port = "70000"}},
        {"port not a number", {.port = "x"}},
        {"port empty", {.port = ""}},
        {"peer without port", {.peerAddresses = {"nohost"}}},
        {"peer without host", {.peerAddresses = {":4"}}},
        {"peer on port 0", {.peerAddresses = {"h:0"}}},
        {"peer with two colons", {.peerAddresses = {"a:b:c"}}},
        {"loopback and an interface", {.interfaceName = "lo", .loopback = true}},
        {"interface empty", {.interfaceName = ""}},
    };
    for (const auto& [name, given] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(makeLanPeerOptions(given, nullptr).ok());
    }
}

} // namespace
} // namespace orbisend
