// The free-format record reader: turns input bytes into records (carriage returns dropped,
// Ctrl-Z ends the input) and records into values. Every operation starts on a new record
// and discards the rest of the record it ends on. The core never ends the process; the entry
// points at the bottom, which the run driver calls, turn its outcomes into diagnostics.
#pragma once

#include "main/call_site.h"
#include "main/diagnostics.h"
#include "recio/byte_source.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace njdeck {

// A place that a free-format read fills. A target the read leaves unset (null value,
// slash) keeps what it held.
struct target {
    enum class kind : std::uint8_t { text, integer, reals };
    kind what;
    std::span<char> text;           // kind::text: the field, at most max_text_target long
    std::int32_t* integer = nullptr;  // kind::integer
    std::span<float> reals;         // kind::reals: its size is the number of values read
};

// Longest text field a free-format read can fill: a value is held to this many characters
// while it is read.
inline constexpr std::size_t max_text_target = 256;

// The field must be at most max_text_target long (asserted).
target text_target(std::span<char> field);
target integer_target(std::int32_t& value);
target real_target(std::span<float> values);

enum class read_status : std::uint8_t { filled, invalid, end_of_input, read_error };

struct read_outcome {
    read_status status;
    std::uint64_t record;        // the record the operation ended on (invalid: the record of
                                 // the value that failed)
    std::uint64_t value_record;  // the record on which the last value of the last read
                                 // stood (its first record when it read no value)
    int error;                   // read_error: errno of the failed read
};

class record_reader {
public:
    explicit record_reader(byte_source& source);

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
    read_outcome ended_outcome() const;

    // Counts the next record as the current one; false when the input has ended.
    bool start_record();
    // The current character of the record, or record_end at its end.
    int peek();
    void advance() { ++pos_; }
    void skip_rest();
    void take_columns(std::span<char> field);
    int next_byte();
    bool take_next_piece();
    void stop_input();

    byte_source& source_;
    std::span<const char> piece_;  // the piece of input being read
    std::size_t pos_ = 0;
    bool input_done_ = false;      // end of input, a Ctrl-Z, or a failed read was met
    int read_errno_ = 0;
    std::uint64_t record_ = 0;     // number of the current record, from 1
    std::uint64_t value_record_ = 0;
};

// Entry points for the run driver. The end of the input raises diagnostic 21, a failed read
// of the input diagnostic 22, and a value that cannot be converted diagnostic 41, all for
// unit 5 with the location of the caller's statement; none of them returns then.
void read_values(record_reader& reader, std::initializer_list<target> targets,
                 call_site at = call_site::here());
void read_columns(record_reader& reader, std::span<char> field,
                  call_site at = call_site::here());
void skip_record(record_reader& reader, call_site at = call_site::here());
// Reads one integer, a count of at most `most`: a larger count raises `too_many` with the
// record of the count, like diagnostic 41.
void read_count(record_reader& reader, std::int32_t& count, std::int32_t most, diag too_many,
                call_site at = call_site::here());

}  // namespace njdeck
