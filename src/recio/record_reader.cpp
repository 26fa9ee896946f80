// The record reader's operations: each starts on a new record, does its work there and
// discards the rest of its last record; the fixed-column read and the skip; the entry points
// that turn a failed operation into its diagnostic.
#include "recio/record_reader.h"

#include "report/diagnostics.h"
#include "report/statement_trace.h"
#include "text/text_field.h"

#include <algorithm>
#include <cassert>

namespace njdeck {

target text_target(std::span<char> field, element_note* note)
{
    assert(field.size() <= max_text_target);
    return {target::kind::text, field, nullptr, {}, note};
}

target integer_target(std::int32_t& value, element_note* note)
{
    return {target::kind::integer, {}, &value, {}, note};
}

target real_target(std::span<float> values, element_note* notes)
{
    return {target::kind::reals, {}, nullptr, values, notes};
}

record_reader::record_reader(byte_source& source, rest_notes notes)
    : source_(source), notes_(notes)
{
}

// Every operation: it needs a record to start on, does its work there (a free-format read
// may go on over further records) and ends by discarding the rest of its last record.
template <class Work>
read_outcome record_reader::operation(Work work)
{
    if (!mark_checked_)
        look_at_input_start();
    token_length_ = 0;
    element_ = 0;
    if (!start_record())
        return ended_outcome();
    value_record_ = record_;
    text_cut_ = false;
    rest_rule_ = rest_rule::not_blank;
    return finish(work());
}

// A read error met while the rest of the record is discarded undoes a filled read, not a
// failed one: the value that failed was found first.
read_outcome record_reader::finish(read_status status)
{
    if (status == read_status::end_of_input)
        return ended_outcome();
    read_outcome done{status, record_, value_record_, 0, text_cut_, {}};
    if (notes_ == rest_notes::kept)
        skip_rest_noting(done.rest);
    else
        skip_rest();
    if (read_errno_ != 0 && status == read_status::filled)
        return ended_outcome();
    return done;
}

read_outcome record_reader::ended_outcome() const
{
    if (read_errno_ != 0)
        return {read_status::read_error, record_, value_record_, read_errno_, false, {}};
    return {read_status::end_of_input, record_, value_record_, 0, false, {}};
}

read_outcome record_reader::read_free(std::span<const target> targets)
{
    return operation([this, targets] { return free_values(targets); });
}

read_outcome record_reader::read_fixed(std::span<char> field)
{
    return operation([this, field] {
        take_columns(field);
        return read_status::filled;
    });
}

read_outcome record_reader::skip_record()
{
    return operation([] { return read_status::filled; });
}

// The record's first columns as they stand, the rest of the field blank. They are copied as
// they stand in the input up to a byte that next_byte looks at; peek steps over those.
void record_reader::take_columns(std::span<char> field)
{
    std::size_t taken = 0;
    for (int c = peek(); c != record_end && taken < field.size(); c = peek()) {
        const std::string_view bytes = plain_column_bytes(field.size() - taken);
        std::copy(bytes.begin(), bytes.end(), field.begin() + static_cast<std::ptrdiff_t>(taken));
        taken += bytes.size();
        advance(bytes.size());
    }
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(taken), field.end(), blank);
}

namespace {

const read_outcome& raise_on_failure(const read_outcome& outcome, call_site at)
{
    switch (outcome.status) {
    case read_status::filled:
        return outcome;
    case read_status::invalid:
        raise_input_diagnostic(diag::invalid_value, outcome.record, at);
    case read_status::end_of_input:
        raise_diagnostic(diag::endfile, input_unit, {}, at);
    case read_status::read_error:
        raise_io_error(input_unit, "read", outcome.error, at);
    }
    return outcome;
}

}  // namespace

read_outcome read_values(record_reader& reader, std::initializer_list<target> targets,
                         call_site at)
{
    note_call(at);
    return raise_on_failure(reader.read_free({targets.begin(), targets.size()}), at);
}

read_outcome read_columns(record_reader& reader, std::span<char> field, call_site at)
{
    note_call(at);
    return raise_on_failure(reader.read_fixed(field), at);
}

read_outcome skip_record(record_reader& reader, call_site at)
{
    note_call(at);
    return raise_on_failure(reader.skip_record(), at);
}

}  // namespace njdeck
