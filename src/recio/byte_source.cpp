// Input byte sources: a file descriptor read in large blocks, or memory.
#include "recio/byte_source.h"

#include "recio/sys.h"

#include <algorithm>

namespace njdeck {

fd_source::fd_source(int fd) : fd_(fd) {}

byte_source::piece fd_source::next_piece()
{
    const sys::io_result got = sys::read(fd_, input_block_, sizeof input_block_);
    if (got.error != 0)
        return {piece_status::error, {}, got.error};
    if (got.bytes == 0)
        return {piece_status::end, {}, 0};
    return {piece_status::bytes, {input_block_, got.bytes}, 0};
}

memory_source::memory_source(std::string_view bytes, std::size_t piece_bytes)
    : rest_(bytes), piece_bytes_(std::max<std::size_t>(piece_bytes, 1))
{
}

byte_source::piece memory_source::next_piece()
{
    if (rest_.empty())
        return {piece_status::end, {}, 0};
    const std::string_view taken = rest_.substr(0, piece_bytes_);
    rest_.remove_prefix(taken.size());
    return {piece_status::bytes, {taken.data(), taken.size()}, 0};
}

}  // namespace njdeck
