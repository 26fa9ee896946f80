// The records of the input: its pieces taken from the byte source, carriage returns dropped,
// a Ctrl-Z that ends it, the byte order mark at its start, and the rest of a record
// discarded.
#include "recio/record_bytes.h"
#include "recio/record_reader.h"
#include "text/text_field.h"

#include <algorithm>
#include <iterator>

namespace njdeck {
namespace {

// The UTF-8 byte order mark that an editor may put at the very start of a file, and the two
// UTF-16 ones, which are noted but stay data.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";

// The mark that an input beginning with the byte c may begin with, or none.
std::string_view mark_beginning_with(char c)
{
    constexpr std::string_view marks[] = {byte_order_mark, utf16_little_endian_mark,
                                          utf16_big_endian_mark};
    const auto* found = std::find_if(std::begin(marks), std::end(marks),
                                     [c](std::string_view mark) { return mark.front() == c; });
    return found == std::end(marks) ? std::string_view{} : *found;
}

}  // namespace

bool ends_material_list(std::string_view key)
{
    return key.starts_with(end_marker) || trimmed_length(key) == 0;
}

int record_reader::next_byte_beyond()
{
    for (;;) {
        if (pos_ == piece_.size() && !take_next_piece())
            return no_byte;
        const char c = piece_[pos_];
        if (c == carriage_return) {
            ++pos_;
            continue;
        }
        if (c == end_of_file_byte) {
            stop_input();
            return no_byte;
        }
        return static_cast<unsigned char>(c);
    }
}

std::string_view record_reader::plain_token_bytes() const
{
    return bytes_before(ends_plain_token_run, piece_.subspan(pos_), piece_.size());
}

std::string_view record_reader::plain_column_bytes(std::size_t most) const
{
    return bytes_before(ends_plain_column_run, piece_.subspan(pos_), most);
}

bool record_reader::take_next_piece()
{
    piece_ = held_;
    held_ = {};
    pos_ = 0;
    if (!piece_.empty())
        return true;
    if (input_done_)
        return false;
    const byte_source::piece got = source_.next_piece();
    if (got.status == byte_source::piece_status::bytes) {
        piece_ = got.bytes;
        return true;
    }
    input_done_ = true;
    read_errno_ = got.status == byte_source::piece_status::error ? got.error : 0;
    return false;
}

// A Ctrl-Z ends the input: no operation reads anything after it. Its record and the bytes
// after it are kept for the scan after the end marker and for the failure that says where
// the input ended.
void record_reader::stop_input()
{
    input_done_ = true;
    ctrl_z_record_ = starting_record_ ? record_ + 1 : record_;
    ctrl_z_at_record_start_ = starting_record_;
    after_ctrl_z_ = piece_.subspan(pos_ + 1);
    piece_ = {};
    pos_ = 0;
}

// The three bytes of a UTF-8 byte order mark at the very start of the input are never data.
// When only some of them are there, those are data after all, and so are the two bytes of a
// UTF-16 mark: they are read again, from the mark itself, before the rest of the piece they
// were taken from.
void record_reader::look_at_input_start()
{
    mark_checked_ = true;
    if (pos_ == piece_.size() && !take_next_piece())
        return;
    const std::string_view mark = mark_beginning_with(piece_[pos_]);
    std::size_t matched = 0;
    while (matched < mark.size()) {
        if (pos_ == piece_.size() && !take_next_piece())
            break;
        if (piece_[pos_] != mark[matched])
            break;
        ++pos_;
        ++matched;
    }
    const bool whole = !mark.empty() && matched == mark.size();
    utf16_mark_ = whole && mark != byte_order_mark;
    if (matched == 0 || (whole && !utf16_mark_))
        return;
    held_ = piece_.subspan(pos_);
    piece_ = {mark.data(), matched};
    pos_ = 0;
}

bool record_reader::begins_with_utf16_mark()
{
    if (!mark_checked_)
        look_at_input_start();
    return utf16_mark_;
}

}  // namespace njdeck
