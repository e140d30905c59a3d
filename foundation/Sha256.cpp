/*
 * Computes a SHA-256 digest of a whole buffer in one call. sha256 feeds each full 64-byte block to
 * compress, then compresses one or two padding blocks made from the remaining bytes, a 0x80 byte,
 * zeros and the message length in bits. compress updates the eight-word state in place, and the
 * digest is that state written out big-endian.
 */
#include "foundation/Sha256.h"

#include <bit>

namespace orbisend {

namespace {

constexpr std::array<std::uint32_t, 64> roundConstants = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b,
    0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc,
    0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1,
    0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814,
    0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* block)
{
    // Words are read big-endian, so bytes 01 02 03 04 give 0x01020304. The next loop extends the
    // 16 message words to 64, each one built from four earlier words.
    std::array<std::uint32_t, 64> words {};
    for (std::size_t index = 0; index < 16; ++index)
        words[index] = static_cast<std::uint32_t>(block[index * 4]) << 24
            | static_cast<std::uint32_t>(block[index * 4 + 1]) << 16
            | static_cast<std::uint32_t>(block[index * 4 + 2]) << 8 | static_cast<std::uint32_t>(block[index * 4 + 3]);
    for (std::size_t index = 16; index < 64; ++index) {
        const std::uint32_t s0
            = std::rotr(words[index - 15], 7) ^ std::rotr(words[index - 15], 18) ^ (words[index - 15] >> 3);
        const std::uint32_t s1
            = std::rotr(words[index - 2], 17) ^ std::rotr(words[index - 2], 19) ^ (words[index - 2] >> 10);
        words[index] = words[index - 16] + s0 + words[index - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each of the 64 rounds mixes one schedule word and one round constant into the eight working
    // variables, then shifts them down by one place.
    for (std::size_t index = 0; index < 64; ++index) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t first = h + s1 + choice + roundConstants[index] + words[index];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t second = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + first;
        d = c;
        c = b;
        b = a;
        a = first + second;
    }
    // Adding the working variables back into the state, with 32-bit wraparound, chains this block
    // to the blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint32_t, 8> state
        = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::size_t at = 0;
    for (; at + 64 <= bytes.size(); at += 64)
        compress(state, bytes.data() + at);
    // The last block(s): the rest, a 1 bit, zeros, and the length in bits.
    std::array<std::uint8_t, 128> tail {};
    // rest is under 64, so the rest, the 0x80 byte and the length always fit in the 128-byte tail.
    const std::size_t rest = bytes.size() - at;
    for (std::size_t index = 0; index < rest; ++index)
        tail[index] = bytes[at + index];
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the rest. 55 leftover bytes need 55 + 1 +
    // 8 = 64, one block; 56 need 65, so a second block is used. Empty input gives a single block
    // that starts with 0x80.
    const std::size_t tailSize = rest + 1 + 8 <= 64 ? 64 : 128;
    // The length in bits goes big-endian into the last eight bytes: 3 input bytes give 24, so
    // tail[tailSize - 1] is 0x18 and the other seven are 0.
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (std::size_t index = 0; index < 8; ++index)
        tail[tailSize - 1 - index] = static_cast<std::uint8_t>(bits >> (8 * index));
    for (std::size_t block = 0; block < tailSize; block += 64)
        compress(state, tail.data() + block);
    std::array<std::uint8_t, 32> digest {};
    // Each state word is written most significant byte first.
    for (std::size_t index = 0; index < 8; ++index)
        for (std::size_t byte = 0; byte < 4; ++byte)
            digest[index * 4 + byte] = static_cast<std::uint8_t>(state[index] >> (24 - 8 * byte));
    return digest;
}

std::array<std::uint8_t, 32> sha256(std::string_view text)
{
    // Hashes the characters' bytes as they are, with no terminator and no change of encoding.
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace orbisend
