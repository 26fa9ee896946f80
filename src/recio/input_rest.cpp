// The reader's look at the input outside the material blocks: its first bytes, and the
// records after the end marker.
#include "recio/record_reader.h"

#include <algorithm>
#include <string_view>

namespace njdeck {
namespace {

// Finds the first record whose first characters other than blanks and TABs are end_marker,
// fed the input's bytes a piece at a time. Carriage returns and Ctrl-Z bytes are passed over.
class end_marker_scan {
public:
    // records_done: the records before the first byte fed; at_record_start: whether that
    // byte begins a record (else the record it is in is no end marker).
    end_marker_scan(std::uint64_t records_done, bool at_record_start)
        : records_done_(records_done), stage_(at_record_start ? leading : not_marker)
    {
    }

    // True once a marker is found; found() then gives its record.
    bool feed(std::string_view bytes)
    {
        return std::ranges::any_of(bytes, [this](char c) { return take(c); });
    }
    std::uint64_t found() const { return records_done_ + 1; }

private:
    static constexpr int leading = 0;
    static constexpr int matched_all = static_cast<int>(end_marker.size());
    static constexpr int not_marker = -1;

    bool take(char c)
    {
        if (c == '\r' || c == '\x1a')
            return false;
        if (c == '\n') {
            ++records_done_;
            stage_ = leading;
            return false;
        }
        if (stage_ == leading && (c == ' ' || c == '\t'))
            return false;
        if (stage_ < leading)
            return false;
        stage_ = c == end_marker[static_cast<std::size_t>(stage_)] ? stage_ + 1 : not_marker;
        return stage_ == matched_all;
    }

    std::uint64_t records_done_;
    int stage_;
};

}  // namespace

std::uint64_t record_reader::next_end_marker_record(int wait_bound_ms)
{
    const bool after_ctrl_z = ctrl_z_record_ != 0;
    end_marker_scan scan(after_ctrl_z ? ctrl_z_record_ - 1 : record_,
                         !after_ctrl_z || ctrl_z_at_record_start_);
    const std::span<const char> at_hand = after_ctrl_z ? after_ctrl_z_ : piece_.subspan(pos_);
    if (scan.feed({at_hand.data(), at_hand.size()}) || scan.feed({held_.data(), held_.size()}))
        return scan.found();
    piece_ = {};
    held_ = {};
    pos_ = 0;
    if (input_done_ && !after_ctrl_z)
        return 0;
    input_done_ = true;
    for (;;) {
        const byte_source::piece got =
            wait_bound_ms > 0 ? source_.next_piece_within(wait_bound_ms) : source_.next_piece();
        if (got.status != byte_source::piece_status::bytes)
            return 0;
        if (scan.feed({got.bytes.data(), got.bytes.size()}))
            return scan.found();
    }
}

std::string_view record_reader::input_start_bytes()
{
    if (!mark_checked_)
        look_at_input_start();
    if (pos_ == piece_.size() && !input_done_)
        take_next_piece();
    const std::span<const char> bytes = piece_.subspan(pos_);
    return {bytes.data(), bytes.size()};
}

}  // namespace njdeck
