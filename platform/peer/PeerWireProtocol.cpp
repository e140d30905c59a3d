#include "platform/peer/PeerWireProtocol.h"

#include <algorithm>
#include <cstring>

#include "foundation/DisplayName.h"

namespace orbisend::PeerWireProtocol {

namespace {

constexpr std::array<std::uint8_t, 4> helloMagic {'O', 'R', 'B', 'L'};
constexpr std::array<std::uint8_t, 4> beaconMagic {'O', 'R', 'B', 'B'};

class Writer {
public:
    void bytes(std::span<const std::uint8_t> data) { m_data.insert(m_data.end(), data.begin(), data.end()); }
    void u8(std::uint8_t value) { m_data.push_back(value); }
    void u16(std::uint16_t value)
    {
        m_data.push_back(static_cast<std::uint8_t>(value >> 8));
        m_data.push_back(static_cast<std::uint8_t>(value));
    }
    // Texts are cut at the limit rather than refused: a long device name must not stop a link.
    void text(const std::string& value)
    {
        const std::size_t length = std::min(value.size(), maximumTextLength);
        u16(static_cast<std::uint16_t>(length));
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), length));
    }
    // Hex digits as bytes; what is not a pair of hex digits is written as zeros, which no
    // certificate's digest will match.
    void hex(const std::string& text, std::size_t size)
    {
        const auto value = [](char c) -> std::uint8_t {
            if (c >= '0' && c <= '9')
                return static_cast<std::uint8_t>(c - '0');
            if (c >= 'a' && c <= 'f')
                return static_cast<std::uint8_t>(c - 'a' + 10);
            return 0;
        };
        for (std::size_t index = 0; index < size; ++index)
            u8(2 * index + 1 < text.size()
                    ? static_cast<std::uint8_t>((value(text[2 * index]) << 4) | value(text[2 * index + 1]))
                    : 0);
    }
    Data take() { return std::move(m_data); }

private:
    Data m_data;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data)
        : m_data(data)
    { }

    bool magic(const std::array<std::uint8_t, 4>& expected)
    {
        if (m_data.size() - m_offset < expected.size()
            || !std::equal(expected.begin(), expected.end(), m_data.begin() + static_cast<std::ptrdiff_t>(m_offset)))
            return false;
        m_offset += expected.size();
        return true;
    }
    std::optional<std::uint8_t> u8()
    {
        if (m_data.size() - m_offset < 1)
            return std::nullopt;
        return m_data[m_offset++];
    }
    std::optional<std::uint16_t> u16()
    {
        if (m_data.size() - m_offset < 2)
            return std::nullopt;
        const auto value = static_cast<std::uint16_t>((m_data[m_offset] << 8) | m_data[m_offset + 1]);
        m_offset += 2;
        return value;
    }
    std::optional<std::string> text()
    {
        const auto length = u16();
        if (!length || *length > maximumTextLength || m_data.size() - m_offset < *length)
            return std::nullopt;
        std::string value(reinterpret_cast<const char*>(m_data.data() + m_offset), *length);
        m_offset += *length;
        return value;
    }
    // Fixed-size bytes as lower-case hex.
    std::optional<std::string> hex(std::size_t size)
    {
        if (m_data.size() - m_offset < size)
            return std::nullopt;
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (std::size_t index = 0; index < size; ++index) {
            const std::uint8_t byte = m_data[m_offset + index];
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        m_offset += size;
        return text;
    }
    bool atEnd() const { return m_offset == m_data.size(); }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_offset = 0;
};

bool isKnownType(std::uint8_t type) { return type >= 1 && type <= 7; }

} // namespace

std::array<std::uint8_t, frameHeaderSize> frameHeader(FrameType type, std::size_t payloadSize)
{
    const auto size = static_cast<std::uint32_t>(payloadSize);
    return {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(type)};
}

Data encodeFrame(FrameType type, std::span<const std::uint8_t> payload)
{
    const auto header = frameHeader(type, payload.size());
    Data frame(header.begin(), header.end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Data encodeHello(const Hello& hello)
{
    Writer writer;
    writer.bytes(helloMagic);
    writer.u16(hello.version);
    writer.text(hello.sessionID);
    writer.text(hello.peerID);
    writer.text(hello.displayName);
    return writer.take();
}

Result<Hello> decodeHello(std::span<const std::uint8_t> payload)
{
    Reader reader(payload);
    if (!reader.magic(helloMagic))
        return Error {"handshake without the protocol's mark"};
    Hello hello;
    const auto version = reader.u16();
    auto sessionID = reader.text();
    auto peerID = reader.text();
    auto displayName = reader.text();
    if (!version || !sessionID || !peerID || !displayName || !reader.atEnd())
        return Error {"malformed handshake"};
    if (peerID->empty())
        return Error {"handshake without a peer identifier"};
    hello.version = *version;
    hello.sessionID = std::move(*sessionID);
    hello.peerID = std::move(*peerID);
    // Names come from anyone on the network: made safe here, once, for every screen, file and
    // terminal they reach.
    hello.displayName = sanitizedDisplayName(*displayName);
    return hello;
}

Data encodeBeacon(const Beacon& beacon)
{
    Writer writer;
    writer.bytes(beaconMagic);
    writer.u16(beacon.version);
    writer.u8(static_cast<std::uint8_t>(beacon.kind));
    writer.u16(beacon.port);
    writer.text(beacon.sessionID);
    writer.text(beacon.peerID);
    writer.text(beacon.displayName);
    writer.hex(beacon.fingerprint, fingerprintSize);
    return writer.take();
}

Result<Beacon> decodeBeacon(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() > maximumBeaconSize)
        return Error {"beacon too long"};
    Reader reader(datagram);
    if (!reader.magic(beaconMagic))
        return Error {"not a beacon"};
    const auto version = reader.u16();
    const auto kind = reader.u8();
    const auto port = reader.u16();
    auto sessionID = reader.text();
    auto peerID = reader.text();
    auto displayName = reader.text();
    auto fingerprint = reader.hex(fingerprintSize);
    if (!version || !kind || !port || !sessionID || !peerID || !displayName || !fingerprint || !reader.atEnd())
        return Error {"malformed beacon"};
    if (*kind != 1 && *kind != 2)
        return Error {"unknown beacon kind"};
    if (peerID->empty() || *port == 0)
        return Error {"beacon without a peer identifier or port"};
    Beacon beacon;
    beacon.version = *version;
    beacon.kind = static_cast<Beacon::Kind>(*kind);
    beacon.port = *port;
    beacon.sessionID = std::move(*sessionID);
    beacon.peerID = std::move(*peerID);
    beacon.displayName = sanitizedDisplayName(*displayName);
    beacon.fingerprint = std::move(*fingerprint);
    return beacon;
}

FrameDecoder::FrameDecoder(std::size_t maximumDataPayload)
    : m_maximumDataPayload(maximumDataPayload)
{ }

bool FrameDecoder::currentHeld() const
{
    if (!m_currentBlock)
        return false;
    // Taking a share is a read-modify-write of the count: when the last packet let go on another
    // thread, what it read is ordered before the bytes this decoder then moves.
    const auto share = m_currentBlock;
    // The list of blocks, m_currentBlock and this share are three owners; any further one is a packet.
    return share.use_count() > 3;
}

std::size_t FrameDecoder::heldBytes() const
{
    std::size_t total = m_own.size();
    for (const auto& block : m_blocks)
        total += block->size();
    return total;
}

std::shared_ptr<Data> FrameDecoder::freeBlock(std::size_t size)
{
    std::size_t shared = 0;
    for (const auto& block : m_blocks)
        shared += block->size();
    for (std::size_t index = 0; index < m_blocks.size();) {
        if (m_blocks[index].use_count() != 1) {
            ++index;
            continue;
        }
        // The last packet may have let go on another thread. Both ways on from here take or drop a
        // share of the block, a read-modify-write of its count that orders what that packet read
        // before our writes (ThreadSanitizer sees that, where it cannot see a bare fence).
        if (m_blocks[index]->size() >= size)
            return m_blocks[index];
        // Too small for the frame being read: it makes way for a larger one.
        shared -= m_blocks[index]->size();
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(index));
    }
    const std::size_t made = std::max(blockSize, size);
    if (shared + made > mostSharedBytes)
        return nullptr;
    m_blocks.push_back(std::make_shared<Data>(made));
    return m_blocks.back();
}

void FrameDecoder::moveTailTo(std::shared_ptr<Data> block)
{
    Data& buffer = block ? *block : m_own;
    const std::size_t tail = m_end - m_start;
    if (tail > 0)
        std::memcpy(buffer.data(), m_current->data() + m_start, tail);
    m_start = 0;
    m_end = tail;
    m_current = &buffer;
    m_currentBlock = std::move(block);
}

std::span<std::uint8_t> FrameDecoder::prepare(std::size_t size)
{
    const std::size_t tail = m_end - m_start;
    // A buffer taken for a partial frame has room for all of it (its length checked against the
    // limit), so it is moved once, not again with every read while it arrives.
    std::size_t wanted = tail + size;
    if (tail >= frameHeaderSize) {
        const std::uint8_t* header = m_current->data() + m_start;
        const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16)
            | (std::size_t(header[2]) << 8) | std::size_t(header[3]);
        wanted = std::max(wanted, frameHeaderSize + std::min(length, m_maximumDataPayload));
    }
    const auto room = [&] { return std::span(m_current->data() + m_end, size); };
    // Reading into the decoder's own buffer means every block was held: share again once one is free.
    if (m_current == &m_own)
        if (auto block = freeBlock(wanted)) {
            moveTailTo(std::move(block));
            return room();
        }
    // Where no packet points, the unread tail may move down; moving it only when that is cheap
    // relative to what was consumed, or needed, keeps the cost per byte constant.
    if (m_current && !currentHeld() && m_start > 0
        && (m_start == m_end || m_start >= m_current->size() / 2 || m_current->size() - m_end < size)) {
        std::memmove(m_current->data(), m_current->data() + m_start, tail);
        m_start = 0;
        m_end = tail;
    }
    // Room after the bytes that packets hold leaves those bytes alone.
    if (m_current && m_current->size() - m_end >= size)
        return room();
    if (m_current == &m_own) {
        m_own.resize(m_start + wanted);
        return room();
    }
    if (auto block = freeBlock(wanted)) {
        moveTailTo(std::move(block));
        return room();
    }
    if (m_own.size() < wanted)
        m_own.resize(wanted);
    moveTailTo(nullptr);
    return room();
}

void FrameDecoder::commit(std::size_t size) { m_end = m_current ? std::min(m_end + size, m_current->size()) : 0; }

void FrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    auto room = prepare(bytes.size());
    std::copy(bytes.begin(), bytes.end(), room.begin());
    commit(bytes.size());
}

Result<std::optional<Frame>> FrameDecoder::next()
{
    if (!m_error.empty())
        return Error {m_error};
    const std::size_t available = m_end - m_start;
    if (available < frameHeaderSize)
        return std::optional<Frame>();
    const std::uint8_t* header = m_current->data() + m_start;
    const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16)
        | (std::size_t(header[2]) << 8) | std::size_t(header[3]);
    const std::uint8_t type = header[4];
    if (!isKnownType(type))
        m_error = "frame of unknown type " + std::to_string(type);
    else if (static_cast<FrameType>(type) == FrameType::Data ? length > m_maximumDataPayload
                                                             : length > maximumControlPayload)
        m_error = "frame of " + std::to_string(length) + " bytes is over the limit";
    if (!m_error.empty())
        return Error {m_error};
    if (available - frameHeaderSize < length)
        return std::optional<Frame>();
    Frame frame;
    frame.type = static_cast<FrameType>(type);
    const std::span<const std::uint8_t> payload(header + frameHeaderSize, length);
    // Small frames are copied: a message that waits its turn (an offer the user has not answered
    // yet) must not hold a whole block.
    if (m_currentBlock && frame.type == FrameType::Data && length > maximumControlPayload) {
        frame.payload = Packet(m_currentBlock, payload);
    } else if (length == 0) {
        // Empty frames share one buffer: a flood of them costs no allocation each.
        static const auto nothing = std::make_shared<const Data>();
        frame.payload = Packet(nothing, {});
    } else {
        frame.payload = Packet(Data(payload.begin(), payload.end()));
    }
    m_start += frameHeaderSize + length;
    return std::optional<Frame>(std::move(frame));
}

} // namespace orbisend::PeerWireProtocol
