// SHA-256 (FIPS 180-4) of a stream of bytes, fed in pieces of any size: the digest that ties
// a deck, a tape or an output to the bytes that made it. No system call and no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace njdeck {

using sha256_digest = std::array<std::uint8_t, 32>;
// A digest as 64 lower-case hexadecimal digits, without a terminator.
using sha256_hex = std::array<char, 64>;

class sha256 {
public:
    // Adds size bytes to the message; size may be 0 (bytes is then not read).
    void add(const void* bytes, std::size_t size);
    // The digest of everything added since the object was made or last finished; the object
    // then starts a new message.
    sha256_digest finish();

private:
    static constexpr std::size_t block_bytes = 64;
    using state = std::array<std::uint32_t, 8>;

    static constexpr state initial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

    void compress(const std::uint8_t* block);

    state hash_ = initial;
    std::array<std::uint8_t, block_bytes> pending_{};
    std::size_t pending_bytes_ = 0;
    std::uint64_t message_bytes_ = 0;
};

sha256_hex hex_of(const sha256_digest& digest);

}  // namespace njdeck
