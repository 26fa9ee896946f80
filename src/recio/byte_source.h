// Where the record reader's bytes come from: a file descriptor read in large blocks, or a
// piece of memory (tests and fuzzing). Both hand out the bytes through one fixed buffer.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace njdeck {

class byte_source {
public:
    enum class fill_status { bytes, end, error };
    struct fill_result {
        fill_status status;
        std::span<const char> bytes;  // valid until the next fill
        int error;                    // errno when status is error
    };

    virtual ~byte_source() = default;
    // The next piece of input, never empty when status is bytes.
    virtual fill_result fill() = 0;
};

// Reads a file descriptor in blocks of input_block_bytes; EINTR is retried, and a read that
// finds no input yet on a non-blocking descriptor (EAGAIN) waits for it and reads again.
class fd_source final : public byte_source {
public:
    static constexpr std::size_t input_block_bytes = std::size_t{64} * 1024;

    explicit fd_source(int fd);
    fill_result fill() override;

private:
    int fd_;
    alignas(64) char block_[input_block_bytes] = {};
};

// Hands out a view of memory in pieces of at most piece_bytes (so that tests reach the
// buffer boundaries); the memory must outlive the source.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes, std::size_t piece_bytes = 4096);
    fill_result fill() override;

private:
    std::string_view rest_;
    std::size_t piece_bytes_;
};

}  // namespace njdeck
