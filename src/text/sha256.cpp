// SHA-256 as FIPS 180-4 gives it: 64-byte blocks, a 64-word message schedule, and a last
// block padded with a one bit, zeros and the message's length in bits, big-endian.
#include "text/sha256.h"

#include <algorithm>
#include <cstring>

namespace njdeck {
namespace {

constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

constexpr std::uint32_t rotate_right(std::uint32_t word, int bits)
{
    return (word >> bits) | (word << (32 - bits));
}

std::uint32_t big_endian_word(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace

void sha256::compress(const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> schedule;
    for (std::size_t t = 0; t < 16; ++t)
        schedule[t] = big_endian_word(block + 4 * t);
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t w15 = schedule[t - 15];
        const std::uint32_t w2 = schedule[t - 2];
        const std::uint32_t s0 = rotate_right(w15, 7) ^ rotate_right(w15, 18) ^ (w15 >> 3);
        const std::uint32_t s1 = rotate_right(w2, 17) ^ rotate_right(w2, 19) ^ (w2 >> 10);
        schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
    }
    state v = hash_;
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t e = v[4];
        const std::uint32_t a = v[0];
        const std::uint32_t choose = (e & v[5]) ^ (~e & v[6]);
        const std::uint32_t majority = (a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const std::uint32_t t1 = v[7] + sum1 + choose + round_constants[t] + schedule[t];
        const std::uint32_t t2 =
            (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) + majority;
        v = {t1 + t2, a, v[1], v[2], v[3] + t1, e, v[5], v[6]};
    }
    for (std::size_t i = 0; i < hash_.size(); ++i)
        hash_[i] += v[i];
}

void sha256::add(const void* bytes, std::size_t size)
{
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    message_bytes_ += size;
    if (pending_bytes_ > 0) {
        const std::size_t taken = std::min(size, block_bytes - pending_bytes_);
        std::memcpy(pending_.data() + pending_bytes_, in, taken);
        pending_bytes_ += taken;
        in += taken;
        size -= taken;
        if (pending_bytes_ < block_bytes)
            return;
        compress(pending_.data());
        pending_bytes_ = 0;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    for (; size >= block_bytes; in += block_bytes, size -= block_bytes)
        compress(in);
    if (size > 0)
        std::memcpy(pending_.data(), in, size);
    pending_bytes_ = size;
}

sha256_digest sha256::finish()
{
    const std::uint64_t message_bits = message_bytes_ * 8;
    // The one bit, then zeros up to 8 bytes short of a block's end, then the length.
    std::array<std::uint8_t, block_bytes + 8> padding{};
    padding[0] = 0x80;
    const std::size_t used = (pending_bytes_ + 1) % block_bytes;
    const std::size_t zeros = (used <= block_bytes - 8 ? block_bytes - 8 - used
                                                        : 2 * block_bytes - 8 - used);
    for (int i = 0; i < 8; ++i)
        padding[1 + zeros + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(message_bits >> (56 - 8 * i));
    add(padding.data(), 1 + zeros + 8);

    sha256_digest digest;
    for (std::size_t i = 0; i < hash_.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<std::uint8_t>(hash_[i] >> (24 - 8 * b));
    *this = sha256();
    return digest;
}

sha256_hex hex_of(const sha256_digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    sha256_hex hex;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0xf];
    }
    return hex;
}

}  // namespace njdeck
