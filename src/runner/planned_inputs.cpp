// The plan's record of an NJOY run's inputs, and its texts.
#include "runner/planned_inputs.h"

#include <array>
#include <charconv>

namespace njdeck {
namespace {

template <typename number>
bool take_number(std::string_view& text, number& out, bool last)
{
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    if (error != std::errc() || stop == text.data())
        return false;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
    if (last)
        return text.empty();
    if (!text.starts_with(':'))
        return false;
    text.remove_prefix(1);
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

file_identity identity_of(const sys::file_status& status)
{
    return {static_cast<std::uint64_t>(status.device), static_cast<std::uint64_t>(status.inode),
            static_cast<std::uint64_t>(status.size), status.modified_ns, status.changed_ns};
}

std::string identity_text(const file_identity& identity)
{
    return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
           std::to_string(identity.size) + ":" + std::to_string(identity.modified_ns) + ":" +
           std::to_string(identity.changed_ns);
}

std::optional<file_identity> parse_identity(std::string_view text)
{
    file_identity identity;
    if (take_number(text, identity.device, false) && take_number(text, identity.inode, false) &&
        take_number(text, identity.size, false) && take_number(text, identity.modified_ns, false) &&
        take_number(text, identity.changed_ns, true))
        return identity;
    return std::nullopt;
}

std::string digest_text(const sha256_digest& digest)
{
    const sha256_hex hex = hex_of(digest);
    return {hex.begin(), hex.end()};
}

std::optional<sha256_digest> parse_digest(std::string_view text)
{
    sha256_digest digest{};
    if (text.size() != 2 * digest.size())
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest.at(i) = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

}  // namespace njdeck
