// The size of a tape's resonance data as its MF1/MT451 directory gives it: what makes an NJOY
// run of the material long (reconr, broadr and above all purr work through the resolved and
// unresolved resonance ranges), and so what the plan orders its runs by.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace njdeck {

// The lines of the MF 2 sections (NC) that the directory of the tape's first material lists,
// read from the start of the open tape through the buffer (at least 4 KiB); the directory
// must end within the first resonance_directory_bytes of the file. None when it does not, when
// the head or a directory line cannot be read, or when a read fails.
std::optional<std::uint64_t> resonance_lines(int fd, std::span<char> buffer);

inline constexpr std::uint64_t resonance_directory_bytes = std::uint64_t{4} << 20;

}  // namespace njdeck
