// Where the record reader's bytes come from: a file descriptor read in large blocks, or a
// piece of memory (tests and fuzzing). Both hand out the bytes as pieces of input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

class byte_source {
public:
    enum class piece_status : std::uint8_t { bytes, end, error };
    struct piece {
        piece_status status;
        std::span<const char> bytes;  // valid until the next call of next_piece
        int error;                    // errno when status is error
    };

    virtual ~byte_source() = default;
    // The next piece of input, never empty when status is bytes.
    virtual piece next_piece() = 0;
};

// Reads a file descriptor into one input block of input_block_bytes at a time; EINTR is
// retried, and a read that finds no input yet on a non-blocking descriptor (EAGAIN) waits
// for it and reads again.
class fd_source final : public byte_source {
public:
    static constexpr std::size_t input_block_bytes = std::size_t{64} * 1024;

    explicit fd_source(int fd);
    piece next_piece() override;

private:
    int fd_;
    alignas(64) char input_block_[input_block_bytes] = {};
};

// Hands out a view of memory in pieces of at most piece_bytes (so that tests reach the
// piece boundaries); the memory must outlive the source.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes, std::size_t piece_bytes = 4096);
    piece next_piece() override;

private:
    std::string_view rest_;
    std::size_t piece_bytes_;
};

}  // namespace njdeck
