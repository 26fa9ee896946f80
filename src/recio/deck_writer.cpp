// The deck writer: the run's deck connection, its output block, and the number texts of the
// deck lines.
#include "recio/deck_writer.h"

#include "recio/deck_file.h"
#include "recio/deck_lock.h"
#include "recio/sys.h"
#include "report/diagnostics.h"
#include "report/statement_trace.h"
#include "report/stop_signals.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace njdeck {
namespace {

// The deck file's unchanged check compares a deck that the output block holds whole.
static_assert(deck_file::compare_bytes >= output_block_bytes);

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A name is refused when it ends in a separator, has a separator followed by '/', or has a
// blank before a separator that is not its first character. A zero byte would silently cut
// the path short, so such a name is refused too.
bool refused(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!is_separator(name[i]))
            continue;
        if (i + 1 == name.size() || name[i + 1] == '/')
            return true;
        if (i > 0 && name[i - 1] == blank)
            return true;
    }
    return false;
}

// The file name: the field without its trailing blanks.
std::string_view deck_path(std::string_view name)
{
    return name.substr(0, std::min(trimmed_length(name), deck_name_chars));
}

std::size_t put_line_end(std::span<char> out)
{
    std::copy(deck_line_end.begin(), deck_line_end.end(), out.begin());
    return deck_line_end.size();
}

}  // namespace

void deck_name_check(std::string_view name, call_site at)
{
    note_call(at);
    if (refused(deck_path(name)))
        raise_diagnostic(diag::bad_file_name, deck_unit, {}, at);
}

std::string_view njoy_refusal_at(std::string_view name)
{
    const std::string_view path = deck_path(name);
    char terminated[deck_name_chars + 1] = {};
    std::copy(path.begin(), path.end(), terminated);
    const sys::file_status found = sys::status_of_path(terminated);
    if (found.error != 0 || found.kind == sys::file_kind::directory)
        return {};
    return deck_file::refusal_for_njoy(found);
}

void deck_writer::write_output_block(call_site at)
{
    if (guarded_)
        hash_.add(output_block_, output_used_);
    file_.write({output_block_, output_used_}, at);
    output_used_ = 0;
    block_written_ = true;
}

// The file is opened at open; a line is written to it only once the name is known to be an
// ordinary file or device, not a directory.
void deck_writer::start_writing(call_site at)
{
    assert(state_ == connection::connected || state_ == connection::writing);
    if (names_directory_)
        raise_diagnostic(diag::directory, deck_unit, {}, at);
    state_ = connection::writing;
}

void deck_writer::open(std::string_view name, call_site at)
{
    assert(state_ == connection::not_connected);
    deck_name_check(name, at);
    const std::string_view path = deck_path(name);
    std::copy(path.begin(), path.end(), path_);
    path_[path.size()] = '\0';

    // Two runs writing the same name take turns: the lock is held from here to the close.
    const deck_file::entry_is found = file_.open(path_, at);
    if (found == deck_file::entry_is::refused)
        return;
    names_directory_ = found == deck_file::entry_is::directory;
    output_used_ = 0;
    block_written_ = false;
    state_ = connection::connected;
}

void deck_writer::guard_for_njoy()
{
    guarded_ = true;
    file_.guard();
}

std::span<char> deck_writer::room(std::size_t most, call_site at)
{
    assert(most <= output_block_bytes);
    note_call(at);
    start_writing(at);
    if (output_used_ + most > output_block_bytes)
        write_output_block(at);
    room_ = most;
    return {output_block_ + output_used_, most};
}

void deck_writer::commit(std::size_t bytes)
{
    assert(bytes <= room_);
    output_used_ += bytes;
    room_ = 0;
}

std::size_t put_sigz_lines(std::span<const float> values, std::span<char> out)
{
    assert(out.size() >= sigz_lines_bytes(values.size()));
    std::size_t used = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % sigz_per_line != 0)
            out[used++] = blank;
        format_sigz_field(values[i], out.subspan(used).first<sigz_field_chars>());
        used += sigz_field_chars;
        if ((i + 1) % sigz_per_line == 0 && i + 1 < values.size())
            used += put_line_end(out.subspan(used));
    }
    return used + put_line_end(out.subspan(used));
}

void deck_writer::close(call_site at)
{
    note_call(at);
    if (guarded_) {
        hash_.add(output_block_, output_used_);
        digest_ = hash_.finish();
    }
    if (state_ == connection::writing)
        file_.finish({output_block_, output_used_}, !block_written_, at);
    else
        file_.close_untouched(at);
    state_ = connection::not_connected;
}

void deck_writer::counted()
{
    assert(state_ == connection::not_connected);
    release_stops();
}

// The digits are written from the right; a number of more than four characters (from 10000
// on, or -1000 and below) is four asterisks.
text_field<number_text_digits + 1> int_to_text(std::int32_t value)
{
    text_field<number_text_digits + 1> text;
    if (value > 9999 || value < -999) {
        std::fill_n(text.chars.begin(), number_text_digits, '*');
        return text;
    }
    auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
    std::size_t at = number_text_digits;
    do {
        text.chars[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text.chars[--at] = '-';
    return text;
}

}  // namespace njdeck
