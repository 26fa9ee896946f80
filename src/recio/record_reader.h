// The free-format record reader: turns input bytes into records (a byte order mark at the
// very start skipped, carriage returns dropped, Ctrl-Z ends the input) and records into
// values. Every operation starts on a new record and discards the rest of the record it ends
// on. The core never ends the process; the entry points at the bottom, which the run driver
// calls, turn its outcomes into diagnostics.
#pragma once

#include "recio/byte_source.h"
#include "report/call_site.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace njdeck {

// A place that a free-format read fills. A target the read leaves unset (null value,
// slash) keeps what it held.
struct target {
    enum class kind : std::uint8_t { text, integer, reals };
    kind what;
    std::span<char> text;           // kind::text: the field, at most max_text_target long
    std::int32_t* integer = nullptr;  // kind::integer
    std::span<float> reals;         // kind::reals: its size is the number of values read
    // When set, one record number for each element (a text field, an integer, each real):
    // the record of the value it received, or the record where the read left it unset.
    std::uint64_t* records = nullptr;
};

// Longest text field a free-format read can fill: a value is held to this many characters
// while it is read.
inline constexpr std::size_t max_text_target = 256;

// The field must be at most max_text_target long (asserted).
target text_target(std::span<char> field, std::uint64_t* record = nullptr);
target integer_target(std::int32_t& value, std::uint64_t* record = nullptr);
// records, when given, holds values.size() numbers.
target real_target(std::span<float> values, std::uint64_t* records = nullptr);

// What an operation left unread on its last record, for the warnings of a checked run. What
// counts depends on the operation: after a free-format read's last value, anything but
// blanks, TABs and one comma, unless a slash comes first; after the columns of a fixed-column
// read, and in a skipped record, anything but blanks.
struct unread_text {
    static constexpr std::size_t quote_chars = 20;
    bool present = false;
    // From the first character that counts, blanks at its end left off, at most quote_chars.
    char quote[quote_chars] = {};
    std::size_t length = 0;
    bool more = false;  // the text went on past quote_chars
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

private:
    friend class free_read;

    static constexpr int record_end = -1;

    template <class Work>
    read_outcome operation(Work work);
    read_outcome finish(read_status status);
    void skip_rest_noting(unread_text& rest);
    read_outcome ended_outcome() const;

    // Counts the next record as the current one; false when the input has ended.
    bool start_record();
    // The current character of the record, or record_end at its end.
    int peek();
    void advance() { ++pos_; }
    void skip_rest();
    template <class Take>
    void discard_rest(Take take);
    void take_columns(std::span<char> field);
    int next_byte();
    bool take_next_piece();
    void stop_input();
    void skip_byte_order_mark();

    byte_source& source_;
    rest_notes notes_;
    std::span<const char> piece_;  // the piece of input being read
    std::span<const char> held_;   // the rest of a piece to go on with after piece_
    bool mark_checked_ = false;    // the start of the input was looked at for a byte order mark
    std::size_t pos_ = 0;
    bool input_done_ = false;      // end of input, a Ctrl-Z, or a failed read was met
    int read_errno_ = 0;
    std::uint64_t record_ = 0;     // number of the current record, from 1
    std::uint64_t value_record_ = 0;
    rest_rule rest_rule_ = rest_rule::not_blank;
    bool text_cut_ = false;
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
