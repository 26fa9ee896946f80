// The checks of a checked run that look at the input as a whole: whether its first bytes are
// text at all, and whether another end marker follows the one that ends the list.
#pragma once

#include "deck/warning_tally.h"
#include "recio/byte_source.h"
#include "recio/record_reader.h"

#include <cstdint>

namespace njdeck {

// How long the look after the end marker waits for a byte from an input that is neither a
// regular file nor a terminal before it takes the input as ended.
inline constexpr int quiet_input_bound_ms = 1000;

// Before the first read: a UTF-16 byte order mark gives 64; an input that begins as a
// compressed file or as UTF-16 text without a mark gives 93. True for the latter, whose
// fields are not worth looking at byte by byte.
bool check_input_start(record_reader& reader, warning_tally& warnings);

// Another end marker further on than the one on end_record gives 66: in a regular file, or
// in any other input but a terminal until no byte has come for quiet_input_bound_ms.
void check_after_end_marker(byte_source& input, record_reader& reader, std::uint64_t end_record,
                            warning_tally& warnings);

}  // namespace njdeck
