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
    // Whether the input is a regular file, whose end is known to come: only then is the
    // rest of the input after the end marker looked at.
    virtual bool regular_file() { return false; }
    // Whether the input is a terminal, where the user types the list.
    virtual bool terminal() { return false; }
    // next_piece, but the end (piece_status::end) when no byte has come for wait_ms.
    virtual piece next_piece_within(int wait_ms)
    {
        static_cast<void>(wait_ms);
        return next_piece();
    }
};

// Reads a file descriptor into one input block of input_block_bytes at a time; EINTR is
// retried, and a read that finds no input yet on a non-blocking descriptor (EAGAIN) waits
// for it and reads again.
class fd_source final : public byte_source {
public:
    static constexpr std::size_t input_block_bytes = std::size_t{64} * 1024;

    explicit fd_source(int fd);
    piece next_piece() override;
    // Asks the system (fstat) each time; false when it cannot tell.
    bool regular_file() override;
    bool terminal() override;
    piece next_piece_within(int wait_ms) override;

private:
    int fd_;
    alignas(64) char input_block_[input_block_bytes] = {};
};

// Hands out a view of memory in pieces of at most piece_bytes (so that tests reach the
// piece boundaries); the memory must outlive the source. It counts as a regular file when
// as_regular_file is set.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes, std::size_t piece_bytes = 4096,
                           bool as_regular_file = false);
    piece next_piece() override;
    bool regular_file() override { return as_regular_file_; }

private:
    std::string_view rest_;
    std::size_t piece_bytes_;
    bool as_regular_file_;
};

}  // namespace njdeck
