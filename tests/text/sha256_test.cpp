// SHA-256 against the test vectors of FIPS 180-4's examples and against messages whose
// lengths sit at the padding's edges, fed whole and in pieces.
#include "text/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using njdeck::hex_of;
using njdeck::sha256;

std::string hex(sha256& hash)
{
    const njdeck::sha256_hex digits = hex_of(hash.finish());
    return {digits.data(), digits.size()};
}

std::string digest_of(std::string_view message)
{
    sha256 hash;
    hash.add(message.data(), message.size());
    return hex(hash);
}

// Bytes 0, 1, 2, ... modulo 251: no repeat within a block, so a block taken twice or skipped
// changes the digest.
std::string counting_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

TEST(Sha256, GivesTheStandardsExampleDigests)
{
    const struct {
        std::string_view message;
        std::string_view digest;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(digest_of(row.message), row.digest);
    }
}

TEST(Sha256, GivesTheDigestOfAMillionAsFedInUnevenPieces)
{
    const std::string piece(997, 'a');
    sha256 hash;
    std::size_t left = 1'000'000;
    for (; left >= piece.size(); left -= piece.size())
        hash.add(piece.data(), piece.size());
    hash.add(piece.data(), left);
    EXPECT_EQ(hex(hash), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PadsEveryLengthAroundABlocksEndAlike)
{
    const struct {
        std::size_t size;
        std::string_view digest;
    } rows[] = {
        {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},  // length fits
        {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},  // one over
        {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
        {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},  // a whole block
        {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
        {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string message = counting_bytes(row.size);
        EXPECT_EQ(digest_of(message), row.digest);
        // Split at every point: the pending block must carry over exactly.
        for (std::size_t cut = 0; cut <= message.size(); ++cut) {
            sha256 hash;
            hash.add(message.data(), cut);
            hash.add(message.data() + cut, message.size() - cut);
            ASSERT_EQ(hex(hash), row.digest) << "cut at " << cut;
        }
    }
}

TEST(Sha256, StartsAfreshAfterADigest)
{
    sha256 hash;
    hash.add("xyz", 3);
    static_cast<void>(hash.finish());
    hash.add("abc", 3);
    EXPECT_EQ(hex(hash), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
