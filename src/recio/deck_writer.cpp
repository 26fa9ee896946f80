// The deck writer: the one deck connection, its output block, and the number texts of the
// deck lines.
#include "recio/deck_writer.h"

#include "recio/deck_file.h"
#include "report/diagnostics.h"
#include "report/statement_trace.h"
#include "report/stop_signals.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace njdeck {
namespace {

// Connected: deck_open has run and no line is written yet; open: lines are being written.
enum class connection : std::uint8_t { not_connected, connected, open };

struct deck_connection {
    connection state = connection::not_connected;
    char path[deck_name_chars + 1] = {};
    bool names_directory = false;
    bool block_written = false;   // part of the deck has been handed to its file
    std::size_t output_used = 0;  // bytes of the output block that hold deck bytes
    std::size_t room = 0;         // bytes after them that deck_room gave for composing
    char output_block[output_block_bytes];
};

deck_connection deck;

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

void write_output_block(call_site at)
{
    deck_file::write({deck.output_block, deck.output_used}, at);
    deck.output_used = 0;
    deck.block_written = true;
}

// The file is opened at deck_open; a line is written to it only once the name is known
// to be an ordinary file or device, not a directory.
void start_writing(call_site at)
{
    assert(deck.state == connection::connected || deck.state == connection::open);
    if (deck.names_directory)
        raise_diagnostic(diag::directory, deck_unit, {}, at);
    deck.state = connection::open;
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

void deck_open(std::string_view name, call_site at)
{
    assert(deck.state == connection::not_connected);
    deck_name_check(name, at);
    const std::string_view path = deck_path(name);
    std::copy(path.begin(), path.end(), deck.path);
    deck.path[path.size()] = '\0';

    // Two runs writing the same name take turns: the lock is held from here to the close.
    deck.names_directory = !deck_file::open(deck.path, at);
    deck.output_used = 0;
    deck.block_written = false;
    deck.state = connection::connected;
}

std::span<char> deck_room(std::size_t most, call_site at)
{
    assert(most <= output_block_bytes);
    note_call(at);
    start_writing(at);
    if (deck.output_used + most > output_block_bytes)
        write_output_block(at);
    deck.room = most;
    return {deck.output_block + deck.output_used, most};
}

void deck_commit(std::size_t bytes)
{
    assert(bytes <= deck.room);
    deck.output_used += bytes;
    deck.room = 0;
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

void deck_close(call_site at)
{
    note_call(at);
    if (deck.state == connection::open)
        deck_file::finish({deck.output_block, deck.output_used}, !deck.block_written, at);
    else
        deck_file::close_untouched(at);
    deck.state = connection::not_connected;
}

void deck_counted() { release_stops(); }

std::string_view deck_in_place_reason() { return deck_file::in_place_reason(); }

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
