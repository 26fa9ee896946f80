// The free-format record reader: turns input bytes into records (a UTF-8 byte order mark at
// the very start skipped, carriage returns dropped, Ctrl-Z ends the input) and records into
// values. Every operation starts on a new record and discards the rest of the record it ends
// on. The core never ends the process; the entry points at the bottom, which the run driver
// calls, turn its outcomes into diagnostics.
#pragma once

#include "recio/byte_source.h"
#include "report/call_site.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace njdeck {

// A material list ends at a key that begins with end_marker, in capitals, or at a key that is
// all blank.
inline constexpr std::string_view end_marker = "EOF";
bool ends_material_list(std::string_view key);

// What a free-format read did with one element of a target (a text field, an integer, one
// real): whether it received a value, and the record of that value, or the record where the
// read left it unset (its comma, the r* of a null repeat, or the slash).
struct element_note {
    std::uint64_t record = 0;
    bool given = false;
};

// A place that a free-format read fills. A target the read leaves unset (null value,
// slash) keeps what it held.
struct target {
    enum class kind : std::uint8_t { text, integer, reals };
    kind what;
    std::span<char> text;           // kind::text: the field, at most max_text_target long
    std::int32_t* integer = nullptr;  // kind::integer
    std::span<float> reals;         // kind::reals: its size is the number of values read
    // When set, one note for each element, written as the read reaches the element.
    element_note* notes = nullptr;
};

// Longest text field a free-format read can fill: a value is held to this many characters
// while it is read.
inline constexpr std::size_t max_text_target = 256;

// The field must be at most max_text_target long (asserted).
target text_target(std::span<char> field, element_note* note = nullptr);
target integer_target(std::int32_t& value, element_note* note = nullptr);
// notes, when given, holds values.size() notes.
target real_target(std::span<float> values, element_note* notes = nullptr);

// What an operation left unread on its last record, for the warnings of a checked run. What
// counts depends on the operation: after a free-format read's last value, anything but
// blanks, TABs and one comma, unless a slash comes first; after the columns of a fixed-column
// read, and in a skipped record, anything but blanks and TABs.
struct unread_text {
    static constexpr std::size_t quote_chars = 20;
    bool present = false;
    // From the first character that counts, blanks at its end left off, at most quote_chars.
    char quote[quote_chars] = {};
    std::size_t length = 0;
    bool more = false;  // the text went on past quote_chars
    // After values: the record went on right after the last value with a slash and, right
    // after it, more text (1-H/H2O), which the slash kept from being read; quote then holds
    // that text from the slash on.
    bool slash_text = false;
    std::string_view quoted() const { return {quote, length}; }
};
enum class read_status : std::uint8_t { filled, invalid, end_of_input, read_error };

struct read_outcome {
    read_status status;
    std::uint64_t record;        // the record the operation ended on (invalid: the record of
                                 // the value that failed)
    std::uint64_t value_record;  // the record on which the last value of the last read
                                 // stood (its first record when it read no value)
    int error;                   // read_error: errno of the failed read
    bool text_cut = false;       // a text value lost a character other than a blank to the
                                 // length of its field
    unread_text rest;            // filled: what was left unread on the last record
};

class record_reader {
public:
    // What the rest of an operation's last record is checked for (unread_text).
    enum class rest_rule : std::uint8_t { after_values, after_slash, not_blank };

    // Whether an operation notes what it left unread on its last record (read_outcome::rest)
    // or drops it unseen: only a checked run looks at it.
    enum class rest_notes : std::uint8_t { dropped, kept };

    explicit record_reader(byte_source& source, rest_notes notes = rest_notes::dropped);

    // Fills the targets in order from values that may run over several records; blank
    // records are skipped while a value is looked for.
    read_outcome read_free(std::span<const target> targets);
    // Fills the field from the first columns of the very next record, taken as they stand.
    read_outcome read_fixed(std::span<char> field);
    // Consumes the very next record, blank or not.
    read_outcome skip_record();

    // Whether the input begins with a UTF-16 byte order mark (FF FE or FE FF). Those bytes
    // are data like any other; the start of the input is looked at here when no operation
    // has looked at it yet.
    bool begins_with_utf16_mark();

    // Reads the records after the current one, up to the end of the input, and returns the
    // number of the first whose first characters other than blanks and TABs are end_marker
    // (the record of a key that would end the list); 0 when none is, or when the input
    // cannot be read further. A Ctrl-Z does not end this scan: it is passed over, and so is
    // one that ended the reading before (the scan then goes on from the byte after it). With
    // wait_bound_ms above 0 the scan also ends when no byte has come for that long (a pipe
    // whose writer keeps it open). No value is read and nothing is raised.
    std::uint64_t next_end_marker_record(int wait_bound_ms = 0);

    // The record of the Ctrl-Z byte that ended the input, 0 when none did.
    std::uint64_t ctrl_z_record() const { return ctrl_z_record_; }

    // The bytes at the start of the input that the first piece holds (after a UTF-8 byte
    // order mark), for a look at what kind of input it is; looked at before any operation.
    std::string_view input_start_bytes();

    // The whole token of the value the last free-format read took off its record last, or
    // of the value that it failed to convert: from the value's first character (a repeat
    // count included) to the next blank, TAB, comma, slash or the record's end. At most
    // token_chars bytes of it, so that one more than shown_token_chars tells that it was
    // longer. Empty when the read took no undelimited value.
    static constexpr std::size_t shown_token_chars = 20;
    static constexpr std::size_t token_chars = shown_token_chars + 1;
    std::string_view value_token() const
    {
        return {token_, std::min(token_length_, token_chars)};
    }
    // The element (counted from 0 over all targets of the read, each real one) that the last
    // free-format read was filling when it ended: on a failure, the one that failed, or the
    // one the read was looking for when the input ended.
    std::size_t element() const { return element_; }
    // The number of the current record, from 1 (0 before the first).
    std::uint64_t record() const { return record_; }

private:
    friend class free_read;

    static constexpr int record_end = -1;

    // One element of a target: a text field, an integer or one real, and where its note
    // goes (or null).
    struct target_element {
        target::kind kind;
        std::span<char> text;
        std::int32_t* integer;
        float* real;
        element_note* note;
        bool is_text() const { return kind == target::kind::text; }
    };
    // Element i of the target (0 for a text field or an integer).
    static target_element element_of(const target& t, std::size_t i);

    template <class Work>
    read_outcome operation(Work work);
    // The work of read_free on the record it starts on.
    read_status free_values(std::span<const target> targets);
    bool read_in_place(std::span<const target> targets);
    std::string_view plain_token_from(std::size_t at) const;
    bool store_plain(const target_element& e, std::string_view token);
    template <class Integer, class Real>
    read_status store(const target_element& e, std::string_view text,
                      std::size_t up_to_last_nonblank, Integer integer, Real real);
    // Whether c, a character as peek gives it, ends a free-format token: a blank, a TAB, a
    // comma, a slash or the record's end.
    static bool ends_token(int c);
    // A byte of the piece as peek gives it where it is the next byte to read.
    static int as_peeked(char c)
    {
        return c == line_feed ? record_end : static_cast<unsigned char>(c);
    }
    read_outcome finish(read_status status);
    void skip_rest_noting(unread_text& rest);
    read_outcome ended_outcome() const;

    static constexpr char line_feed = '\n';
    static constexpr char carriage_return = '\r';
    static constexpr char end_of_file_byte = '\x1a';
    static constexpr int no_byte = -1;

    // Counts the next record as the current one; false when the input has ended.
    bool start_record()
    {
        starting_record_ = true;
        const int c = next_byte();
        starting_record_ = false;
        if (c == no_byte)
            return false;
        ++record_;
        return true;
    }
    // The current character of the record, or record_end at its end.
    int peek()
    {
        const int c = next_byte();
        return c == line_feed || c == no_byte ? record_end : c;
    }
    void advance() { ++pos_; }
    // The bytes of the piece from the read position on that come before the first blank,
    // TAB, comma, slash, asterisk, line feed, carriage return or Ctrl-Z: bytes of a token
    // that can be taken as they stand. Empty at the end of the piece.
    std::string_view plain_token_bytes() const;
    // The bytes of the piece from the read position on, at most most of them, that come
    // before the first line feed, carriage return or Ctrl-Z.
    std::string_view plain_column_bytes(std::size_t most) const;
    void advance(std::size_t bytes) { pos_ += bytes; }
    void skip_rest()
    {
        discard_rest([](char) {});
    }
    // Discards the rest of the record, its line feed included, handing each byte before the
    // line feed to take.
    template <class Take>
    void discard_rest(Take take)
    {
        for (int c = next_byte(); c != no_byte; c = next_byte()) {
            advance();
            if (c == line_feed)
                return;
            take(static_cast<char>(c));
        }
    }
    void take_columns(std::span<char> field);
    // The byte at the read position, not consumed: carriage returns are dropped and the next
    // piece of input is taken as needed. no_byte once the input has ended, at its end, at a
    // failed read or at a Ctrl-Z.
    int next_byte()
    {
        if (pos_ < piece_.size()) {
            const char c = piece_[pos_];
            if (c != carriage_return && c != end_of_file_byte)
                return static_cast<unsigned char>(c);
        }
        return next_byte_beyond();
    }
    // next_byte where the read position holds a carriage return or a Ctrl-Z, or is at the
    // end of the piece.
    int next_byte_beyond();
    bool take_next_piece();
    void stop_input();
    void look_at_input_start();
    void put_token_char(char c)
    {
        if (token_length_ < token_chars)
            token_[token_length_] = c;
        ++token_length_;
    }
    void put_token_bytes(std::string_view bytes)
    {
        const std::size_t held = std::min(token_length_, token_chars);
        std::copy_n(bytes.begin(), std::min(bytes.size(), token_chars - held), token_ + held);
        token_length_ += bytes.size();
    }

    byte_source& source_;
    rest_notes notes_;
    std::span<const char> piece_;  // the piece of input being read
    std::span<const char> held_;   // the rest of a piece to go on with after piece_
    std::span<const char> after_ctrl_z_;  // the rest of the piece after the Ctrl-Z that ended the input
    std::uint64_t ctrl_z_record_ = 0;
    bool ctrl_z_at_record_start_ = false;
    bool starting_record_ = false;  // start_record is looking for the next record's first byte
    bool mark_checked_ = false;    // the start of the input was looked at for a byte order mark
    bool utf16_mark_ = false;      // the input begins with FF FE or FE FF
    std::size_t pos_ = 0;
    bool input_done_ = false;      // end of input, a Ctrl-Z, or a failed read was met
    int read_errno_ = 0;
    std::uint64_t record_ = 0;     // number of the current record, from 1
    std::uint64_t value_record_ = 0;
    rest_rule rest_rule_ = rest_rule::not_blank;
    bool text_cut_ = false;
    char token_[token_chars] = {};
    std::size_t token_length_ = 0;
    std::size_t element_ = 0;
};

// Entry points for the run driver. The end of the input raises diagnostic 21, a failed read
// of the input diagnostic 22, and a value that cannot be converted diagnostic 41, all for
// unit 5 with the location of the caller's statement; none of them returns then.
// Each returns the outcome of a read that filled its targets.
read_outcome read_values(record_reader& reader, std::initializer_list<target> targets,
                         call_site at = call_site::here());
read_outcome read_columns(record_reader& reader, std::span<char> field,
                          call_site at = call_site::here());
read_outcome skip_record(record_reader& reader, call_site at = call_site::here());

}  // namespace njdeck
