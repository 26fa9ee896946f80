// The deck writer: one deck file connected at a time (unit 1), written a part at a time, each
// part composed in place in one 8192-byte output block, every line ended by CR LF. How the
// deck's bytes take the name's place (a new file, in place, left alone, or replaced in one
// step) is deck_file.h's. The file is held under an exclusive flock from its open to its
// close (where the file system can lock), so another run writing the same name waits for the
// whole deck; stop signals that arrive meanwhile are held until the caller releases them.
// Every failure raises its diagnostic (102, 72 or 22) and ends the process, with the
// caller's statement as location.
#pragma once

#include "recio/deck_file.h"
#include "report/call_site.h"
#include "text/sha256.h"
#include "text/text_field.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

inline constexpr std::size_t output_block_bytes = 8192;
// Longest deck file name: the key's five characters and ".nji", in a field of ten.
inline constexpr std::size_t deck_name_chars = 10;
// A number text holds at most four characters before its blank.
inline constexpr std::size_t number_text_digits = 4;
inline constexpr std::size_t sigz_field_chars = 6;
inline constexpr std::size_t sigz_per_line = 10;
inline constexpr std::string_view deck_line_end = "\r\n";

// The bytes of the sigma-zero list lines of that many values, their line ends included: each
// line of n fields holds n - 1 blanks between them.
constexpr std::size_t sigz_lines_bytes(std::size_t values)
{
    if (values == 0)
        return deck_line_end.size();
    const std::size_t lines = (values + sigz_per_line - 1) / sigz_per_line;
    return values * (sigz_field_chars + 1) - lines + lines * deck_line_end.size();
}

// The name check of deck_writer::open alone, for a run that touches no file: a refused name
// raises 102 as the open does; nothing else is done.
void deck_name_check(std::string_view name, call_site at = call_site::here());

// Why a run under --njoy would not write a deck into what the name (a field, without its
// trailing blanks) holds, from a look that opens nothing and follows the links; empty when
// it would, or when the name holds nothing or cannot be looked at.
std::string_view njoy_refusal_at(std::string_view name);

// The run's deck connection: one deck file at a time and its output block. Made once for
// the run, which passes it to each deck.
class deck_writer {
public:
    deck_writer() = default;
    deck_writer(const deck_writer&) = delete;
    deck_writer& operator=(const deck_writer&) = delete;
    ~deck_writer() = default;

    // Connects the deck file named by the field without its trailing blanks; creates it
    // empty when it does not exist. A name ending in a separator ('/' or '\'), holding a
    // separator followed by '/', or a blank followed by a separator that is not the first
    // character, is refused (102). Waits while another process holds the file's lock; a lock
    // call that fails other than for a file system that cannot lock raises 22 for "flock".
    // Call only when no deck is connected. Under guard_for_njoy, a name that holds a FIFO, a
    // device or another user's file is left as it is and the deck refused: refusal() says why,
    // and no deck is connected (room and close are not to be called for it).
    void open(std::string_view name, call_site at = call_site::here());

    // From now on (for a run that hands its decks to NJOY): decks go only into new files or
    // regular files of the run's user, and each deck's SHA-256 is kept.
    void guard_for_njoy();
    // Why the last open refused its deck ("is a FIFO, ...", "belongs to another user");
    // empty when it did not.
    std::string_view refusal() const { return file_.refusal(); }
    // Why a run under --njoy would have refused the deck closed last (an unguarded writer
    // writes into a FIFO, a device or another user's file); empty when it would not.
    std::string_view njoy_refusal() const { return file_.njoy_refusal(); }
    // Under guard_for_njoy, the SHA-256 of the bytes of the deck closed last.
    const sha256_digest& digest() const { return digest_; }

    // Room for a part of the deck of at most most bytes (most at most output_block_bytes) in
    // the output block, after what it holds already, which is written out first when the
    // part would not fit there. The part is composed in the room, whole lines each ended by
    // CR LF, and then counted as written by commit.
    std::span<char> room(std::size_t most, call_site at = call_site::here());

    // Counts the first bytes of the room that room gave last as written.
    void commit(std::size_t bytes);

    // Writes what is left of the output block, lets the deck take its name's place (see
    // deck_file.h), closes the file, which releases its lock, and ends the connection. Stop
    // signals stay held until counted. A connection with no line written leaves the file as
    // it was.
    void close(call_site at = call_site::here());

    // Lets go of the stop signals that the deck's file held since open, once the caller has
    // counted the deck as written (after close): a stop held meanwhile ends the run now.
    void counted();

    // Why the deck closed last, an existing ordinary file, was written in place rather than
    // replaced in one step; empty when it was not (a new file, a device or FIFO, an unchanged
    // or replaced deck).
    std::string_view in_place_reason() const { return file_.in_place_reason(); }

private:
    // Connected: open has run and no line is written yet; writing: lines are being written.
    enum class connection : std::uint8_t { not_connected, connected, writing };

    void write_output_block(call_site at);
    void start_writing(call_site at);

    connection state_ = connection::not_connected;
    char path_[deck_name_chars + 1] = {};
    bool names_directory_ = false;
    bool block_written_ = false;   // part of the deck has been handed to its file
    bool guarded_ = false;
    sha256 hash_;                  // of the deck's bytes so far, when guarded
    sha256_digest digest_{};
    std::size_t output_used_ = 0;  // bytes of the output block that hold deck bytes
    std::size_t room_ = 0;         // bytes after them that room gave for composing
    char output_block_[output_block_bytes]{};
    deck_file::connection file_;
};

// Puts the values as sigma-zero list lines, ten fields to a line and each line ended by
// CR LF, at the start of out, which holds sigz_lines_bytes(values.size()); no value gives one
// empty line. Returns the bytes put.
std::size_t put_sigz_lines(std::span<const float> values, std::span<char> out);

// The 6-character sigma-zero field of one value: d.E+xx rounded to one significant digit,
// 0.E+00 for zero, six asterisks for a negative value, Inf, -Inf, NaN or -NaN padded with
// blanks.
void format_sigz_field(float value, std::span<char, sigz_field_chars> out);

// The same through the standard library's exact decimal conversion: slower, and the measure
// that format_sigz_field is held to for every float.
void format_sigz_field_exactly(float value, std::span<char, sigz_field_chars> out);

// The number right-justified in characters 1 to 4 (four asterisks when it needs more than
// four), character 5 blank.
text_field<number_text_digits + 1> int_to_text(std::int32_t value);

}  // namespace njdeck
