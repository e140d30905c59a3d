// Deflate (RFC 1951) in a zlib wrapper (RFC 1950), literals only. Without a search for repeats
// the work is one count and one table look-up per byte, where zlib's Huffman-only mode still
// runs its general block machinery for every byte.
#include "platform/media/LiteralDeflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>
#include <zlib.h>

namespace orbisend {

namespace {

constexpr int maxLiteralCodeLength = 15;
constexpr int maxLengthCodeLength = 7;
// The 256 byte values and the end of the block.
constexpr std::size_t literalSymbols = 257;
constexpr std::uint32_t endOfBlock = 256;
constexpr std::size_t largestStoredBlock = 65535;
// The order in which the code lengths of the code-length code are sent.
constexpr std::array<std::uint8_t, 19> lengthCodeOrder {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits leave least significant first, as deflate packs them, into room reserved beforehand:
// eight bytes are stored on every call and the pointer moves by the whole ones, so there is no
// branch per byte to mispredict.
class BitWriter {
public:
    // Makes room for at most bytes more bytes at the end of out; done() gives back the rest.
    BitWriter(Data& out, std::size_t bytes)
        : m_out(out)
        , m_start(out.size())
    {
        out.resize(m_start + bytes + 8);
        m_next = out.data() + m_start;
    }

    void put(std::uint32_t bits, unsigned count)
    {
        append(bits, count);
        flush();
    }

    // Up to 57 bits may wait: three codes of at most 15 bits between flushes.
    void append(std::uint32_t bits, unsigned count)
    {
        m_bits |= std::uint64_t(bits) << m_count;
        m_count += count;
    }

    // Whole bytes leave at once; the at most 7 bits left wait.
    void flush()
    {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m_next, &m_bits, sizeof m_bits);
        } else {
            for (std::size_t byte = 0; byte < sizeof m_bits; ++byte)
                m_next[byte] = static_cast<std::uint8_t>(m_bits >> (8 * byte));
        }
        const unsigned whole = m_count / 8;
        m_next += whole;
        m_bits = whole == 8 ? 0 : m_bits >> (8 * whole);
        m_count %= 8;
    }

    void padToByte()
    {
        m_count = (m_count + 7) / 8 * 8;
        flush();
    }

    // Pads to a byte and leaves out holding what was written.
    void done()
    {
        padToByte();
        m_out.resize(static_cast<std::size_t>(m_next - m_out.data()));
    }

private:
    Data& m_out;
    std::size_t m_start;
    std::uint8_t* m_next = nullptr;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// Huffman code lengths for the symbols' counts, none longer than limit; unused symbols get none.
// A code of one symbol gets a second (unused) one, since decoders refuse most incomplete codes.
std::vector<std::uint8_t> codeLengths(std::span<const std::uint32_t> counts, int limit)
{
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    // Count and symbol in one key: sorting plain integers is several times faster than sorting
    // symbols by a look-up of their counts.
    std::vector<std::uint64_t> keys;
    keys.reserve(counts.size());
    for (std::uint32_t symbol = 0; symbol < counts.size(); ++symbol)
        if (counts[symbol] != 0)
            keys.push_back(std::uint64_t(counts[symbol]) << 32 | symbol);
    if (keys.size() < 2) {
        const auto used = keys.empty() ? 0 : static_cast<std::uint32_t>(keys.front());
        lengths[used] = 1;
        lengths[used == 0 ? 1 : 0] = 1;
        return lengths;
    }
    std::sort(keys.begin(), keys.end());
    const auto symbolOf = [&keys](std::size_t leaf) { return static_cast<std::uint32_t>(keys[leaf]); };

    // The tree by two queues: the leaves in ascending order, and the inner nodes, which are made
    // in ascending order too; each step joins the two lightest.
    const std::size_t leaves = keys.size();
    std::vector<std::uint64_t> weight(2 * leaves - 1);
    std::vector<std::size_t> parent(2 * leaves - 1, 0);
    for (std::size_t leaf = 0; leaf < leaves; ++leaf)
        weight[leaf] = keys[leaf] >> 32;
    std::size_t nextLeaf = 0;
    std::size_t nextInner = leaves;
    for (std::size_t made = leaves; made < 2 * leaves - 1; ++made) {
        const auto lightest = [&] {
            if (nextLeaf < leaves && (nextInner >= made || weight[nextLeaf] <= weight[nextInner]))
                return nextLeaf++;
            return nextInner++;
        };
        const std::size_t first = lightest();
        const std::size_t second = lightest();
        weight[made] = weight[first] + weight[second];
        parent[first] = parent[second] = made;
    }
    std::vector<int> depth(2 * leaves - 1, 0);
    std::vector<int> perLength(static_cast<std::size_t>(limit) + 1, 0);
    for (std::size_t node = 2 * leaves - 2; node-- > 0;) {
        depth[node] = depth[parent[node]] + 1;
        if (node < leaves)
            ++perLength[static_cast<std::size_t>(std::min(depth[node], limit))];
    }

    // Codes cut to the limit overfill the code space; each round frees one slot at the limit
    // by moving a shorter code one longer and pairing it with one from the limit.
    std::uint64_t filled = 0;
    for (int length = 1; length <= limit; ++length)
        filled += std::uint64_t(perLength[static_cast<std::size_t>(length)]) << (limit - length);
    for (; filled > (std::uint64_t(1) << limit); --filled) {
        --perLength[static_cast<std::size_t>(limit)];
        for (int length = limit - 1; length > 0; --length) {
            if (perLength[static_cast<std::size_t>(length)] != 0) {
                --perLength[static_cast<std::size_t>(length)];
                perLength[static_cast<std::size_t>(length) + 1] += 2;
                break;
            }
        }
    }
    // The rarest symbols take the longest codes.
    std::size_t next = 0;
    for (int length = limit; length > 0; --length)
        for (int count = 0; count < perLength[static_cast<std::size_t>(length)]; ++count)
            lengths[symbolOf(next++)] = static_cast<std::uint8_t>(length);
    return lengths;
}

// The canonical codes for the lengths, bit-reversed for writing least significant bit first.
std::vector<std::uint32_t> canonicalCodes(std::span<const std::uint8_t> lengths)
{
    std::array<std::uint32_t, maxLiteralCodeLength + 2> perLength {};
    for (const std::uint8_t length : lengths)
        ++perLength[length];
    perLength[0] = 0;
    std::array<std::uint32_t, maxLiteralCodeLength + 2> nextCode {};
    for (std::size_t length = 1, code = 0; length < nextCode.size(); ++length) {
        code = (code + perLength[length - 1]) << 1;
        nextCode[length] = static_cast<std::uint32_t>(code);
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const int length = lengths[symbol];
        if (length == 0)
            continue;
        std::uint32_t code = nextCode[static_cast<std::size_t>(length)]++;
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit, code >>= 1)
            reversed = (reversed << 1) | (code & 1);
        codes[symbol] = reversed;
    }
    return codes;
}

void writeStoredBlocks(Data& out, std::span<const std::uint8_t> bytes)
{
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(largestStoredBlock, bytes.size() - offset);
        const bool last = offset + length == bytes.size();
        // The block's three header bits (final or not, stored), padded to a byte.
        out.push_back(last ? 1 : 0);
        for (const std::uint32_t field : {std::uint32_t(length), std::uint32_t(~length & 0xFFFF)}) {
            out.push_back(static_cast<std::uint8_t>(field));
            out.push_back(static_cast<std::uint8_t>(field >> 8));
        }
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < bytes.size());
}

ByteCounts countBytes(std::span<const std::uint8_t> bytes)
{
    // Four tables counted in turn, so that runs of one byte value do not wait on one counter.
    std::array<ByteCounts, 4> partialCounts {};
    std::size_t counted = 0;
    for (; counted + 4 <= bytes.size(); counted += 4)
        for (std::size_t lane = 0; lane < 4; ++lane)
            ++partialCounts[lane][bytes[counted + lane]];
    for (; counted < bytes.size(); ++counted)
        ++partialCounts[0][bytes[counted]];
    ByteCounts counts {};
    for (std::size_t value = 0; value < counts.size(); ++value)
        counts[value]
            = partialCounts[0][value] + partialCounts[1][value] + partialCounts[2][value] + partialCounts[3][value];
    return counts;
}

// One final block with a code of its own; false, writing nothing, when it would not save a tenth.
bool writeCodedBlock(Data& out, std::span<const std::uint8_t> bytes, const ByteCounts& byteCounts)
{
    std::array<std::uint32_t, literalSymbols> counts {};
    std::copy(byteCounts.begin(), byteCounts.end(), counts.begin());
    counts[endOfBlock] = 1;
    const std::vector<std::uint8_t> lengths = codeLengths(counts, maxLiteralCodeLength);
    std::uint64_t bits = 0;
    for (std::size_t symbol = 0; symbol < literalSymbols; ++symbol)
        bits += std::uint64_t(counts[symbol]) * lengths[symbol];
    // The block's own header takes about 100 bytes.
    if (bits / 8 + 100 > bytes.size() - bytes.size() / 10)
        return false;

    // The lengths of both codes in one run: the literals', then the one distance code (never
    // used: an empty distance code is refused by some decoders).
    std::vector<std::uint8_t> allLengths(lengths);
    allLengths.push_back(1);
    std::array<std::uint32_t, lengthCodeOrder.size()> lengthCounts {};
    for (const std::uint8_t length : allLengths)
        ++lengthCounts[length];
    const std::vector<std::uint8_t> lengthLengths = codeLengths(lengthCounts, maxLengthCodeLength);
    const std::vector<std::uint32_t> lengthCodes = canonicalCodes(lengthLengths);
    std::size_t sentLengthLengths = lengthCodeOrder.size();
    while (sentLengthLengths > 4 && lengthLengths[lengthCodeOrder[sentLengthLengths - 1]] == 0)
        --sentLengthLengths;

    // The header takes at most 5 + 19 * 3 / 8 + 258 * 7 / 8 bytes, each byte at most 15 bits.
    BitWriter writer(out, 300 + (bytes.size() * maxLiteralCodeLength + 7) / 8);
    writer.put(1, 1); // the final block
    writer.put(2, 2); // coded with its own code
    writer.put(static_cast<std::uint32_t>(literalSymbols - 257), 5);
    writer.put(0, 5); // one distance code
    writer.put(static_cast<std::uint32_t>(sentLengthLengths - 4), 4);
    for (std::size_t index = 0; index < sentLengthLengths; ++index)
        writer.put(lengthLengths[lengthCodeOrder[index]], 3);
    for (const std::uint8_t length : allLengths)
        writer.put(lengthCodes[length], lengthLengths[length]);

    const std::vector<std::uint32_t> codes = canonicalCodes(lengths);
    // Code and length side by side: one look-up per byte.
    std::array<std::uint32_t, literalSymbols> coded {};
    for (std::size_t symbol = 0; symbol < literalSymbols; ++symbol)
        coded[symbol] = codes[symbol] | std::uint32_t(lengths[symbol]) << 16;
    const auto append = [&](std::uint32_t symbol) { writer.append(coded[symbol] & 0xFFFF, coded[symbol] >> 16); };
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        append(bytes[index]);
        append(bytes[index + 1]);
        append(bytes[index + 2]);
        writer.flush();
    }
    for (; index < bytes.size(); ++index) {
        append(bytes[index]);
        writer.flush();
    }
    append(endOfBlock);
    writer.done();
    return true;
}

} // namespace

Data deflateLiterals(std::span<const std::uint8_t> bytes) { return deflateLiterals(bytes, countBytes(bytes)); }

Data deflateLiterals(std::span<const std::uint8_t> bytes, const ByteCounts& counts)
{
    Data out {0x78, 0x01}; // deflate with a 32 KiB window, no dictionary, fastest
    out.reserve(bytes.size() + bytes.size() / 64 + 64);
    if (!writeCodedBlock(out, bytes, counts))
        writeStoredBlocks(out, bytes);
    // The checksum of the bytes, in pieces zlib's 32-bit lengths take.
    uLong checksum = ::adler32(0, nullptr, 0);
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t length = std::min<std::size_t>(bytes.size() - offset, 1u << 30);
        checksum = ::adler32(checksum, bytes.data() + offset, static_cast<uInt>(length));
        offset += length;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(checksum >> shift));
    return out;
}

} // namespace orbisend
