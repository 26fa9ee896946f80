// The free-format record reader.
#include "recio/record_reader.h"

#include "main/diagnostics.h"
#include "main/statement_trace.h"
#include "recio/number_scan.h"
#include "text/text_field.h"

#include <algorithm>
#include <cassert>
#include <charconv>

namespace njdeck {

namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char end_of_file_byte = '\x1a';

}  // namespace

target text_target(std::span<char> field)
{
    assert(field.size() <= max_text_target);
    return {target::kind::text, field.first(std::min(field.size(), max_text_target)), nullptr, {}};
}

target integer_target(std::int32_t& value) { return {target::kind::integer, {}, &value, {}}; }

target real_target(std::span<float> values) { return {target::kind::reals, {}, nullptr, values}; }

record_reader::record_reader(byte_source& source) : source_(source) {}

bool record_reader::refill()
{
    block_ = {};
    pos_ = 0;
    if (input_done_)
        return false;
    const byte_source::fill_result got = source_.fill();
    if (got.status == byte_source::fill_status::bytes) {
        block_ = got.bytes;
        return true;
    }
    input_done_ = true;
    read_errno_ = got.status == byte_source::fill_status::error ? got.error : 0;
    return false;
}

record_reader::start record_reader::start_record()
{
    for (;;) {
        if (pos_ == block_.size()) {
            if (!refill())
                return read_errno_ != 0 ? start::error : start::end;
            continue;
        }
        const char c = block_[pos_];
        if (c == carriage_return) {
            ++pos_;
            continue;
        }
        if (c == end_of_file_byte) {
            stop_at_end_of_file_byte();
            return start::end;
        }
        ++record_;
        return start::started;
    }
}

int record_reader::peek()
{
    for (;;) {
        if (pos_ == block_.size()) {
            if (!refill())
                return record_end;
            continue;
        }
        const char c = block_[pos_];
        if (c == carriage_return) {
            ++pos_;
            continue;
        }
        if (c == line_feed)
            return record_end;
        if (c == end_of_file_byte) {
            stop_at_end_of_file_byte();
            return record_end;
        }
        return static_cast<unsigned char>(c);
    }
}

void record_reader::skip_rest()
{
    for (;;) {
        if (pos_ == block_.size() && !refill())
            return;
        const std::string_view rest(block_.data() + pos_, block_.size() - pos_);
        const std::size_t feed = rest.find(line_feed);
        const std::string_view skipped = rest.substr(0, feed);
        if (skipped.find(end_of_file_byte) != std::string_view::npos) {
            stop_at_end_of_file_byte();
            return;
        }
        pos_ += skipped.size();
        if (feed != std::string_view::npos) {
            ++pos_;
            return;
        }
    }
}

// A Ctrl-Z ends the input: nothing after it is ever read.
void record_reader::stop_at_end_of_file_byte()
{
    input_done_ = true;
    block_ = {};
    pos_ = 0;
}

read_outcome record_reader::ended_outcome() const
{
    if (read_errno_ != 0)
        return {read_status::read_error, record_, read_errno_};
    return {read_status::end_of_input, record_, 0};
}

// One free-format read: the separator state, the pending repeat and the slash flag, and the
// scan that fills one target element after another.
class free_read {
public:
    explicit free_read(record_reader& reader) : r_(reader) {}

    read_status fill_target(const target& t);

private:
    enum class separator : std::uint8_t { after_separator, after_value };
    enum class repeat_kind : std::uint8_t { null, numeric, text };

    // One element to fill: a text field, an integer or one real.
    struct slot {
        target::kind kind;
        std::span<char> text;
        std::int32_t* integer;
        float* real;
        bool is_text() const { return kind == target::kind::text; }
    };

    // A value as it is taken off the record: the text kept for a text field (up to the
    // longest field), or both conversions of a numeric token, and whether the text before
    // an asterisk can be a repeat count.
    struct token {
        char text[max_text_target] = {};
        std::size_t length = 0;
        bool all_digits = true;
        int_scanner integer;
        real_scanner real;

        void put(char c)
        {
            if (length < max_text_target)
                text[length] = c;
            ++length;
            all_digits = all_digits && c >= '0' && c <= '9';
        }
        std::string_view kept() const { return {text, std::min(length, max_text_target)}; }
    };

    read_status fill(const slot& s);
    read_status read_value(const slot& s, bool repeated);
    read_status read_token(const slot& s, bool repeated);
    read_status read_delimited(const slot& s, char delimiter, bool repeated);
    read_status take_repeat(const slot& s, std::optional<std::int32_t> count);
    read_status give_repeated(const slot& s);
    read_status store(const slot& s, const token& value, bool repeated);
    // The character at the scan position, going on to the next record at a record's end;
    // record_end only when the input has ended.
    int peek_across_records();
    void start_value() { r_.value_record_ = r_.record_; }

    static bool ends_token(int c)
    {
        return c == record_reader::record_end || c == ' ' || c == '\t' || c == ',' || c == '/';
    }

    record_reader& r_;
    separator state_ = separator::after_separator;
    bool slash_ = false;
    std::uint64_t pending_ = 0;
    repeat_kind repeat_kind_ = repeat_kind::null;
    token repeat_value_;
};

read_status free_read::fill_target(const target& t)
{
    switch (t.what) {
    case target::kind::text:
        return fill({t.what, t.text, nullptr, nullptr});
    case target::kind::integer:
        return fill({t.what, {}, t.integer, nullptr});
    case target::kind::reals:
        for (float& value : t.reals)
            if (const read_status st = fill({t.what, {}, nullptr, &value});
                st != read_status::filled)
                return st;
        return read_status::filled;
    }
    return read_status::invalid;
}

int free_read::peek_across_records()
{
    for (;;) {
        const int c = r_.peek();
        if (c != record_reader::record_end)
            return c;
        r_.skip_rest();
        if (r_.start_record() != record_reader::start::started)
            return record_reader::record_end;
    }
}

// The character at the scan position decides what the target gets.
read_status free_read::fill(const slot& s)
{
    if (slash_)
        return read_status::filled;
    if (pending_ > 0) {
        --pending_;
        return give_repeated(s);
    }
    for (;;) {
        const int c = peek_across_records();
        if (c == record_reader::record_end)
            return read_status::end_of_input;
        if (c == ' ' || c == '\t') {
            r_.advance();
            continue;
        }
        if (c == ',') {
            r_.advance();
            if (state_ == separator::after_separator)
                return read_status::filled;  // a null value: the target keeps its contents
            state_ = separator::after_separator;
            continue;
        }
        return read_value(s, false);
    }
}

// A value starting at the scan position: a slash, a delimited text or a token.
read_status free_read::read_value(const slot& s, bool repeated)
{
    const int c = r_.peek();
    if (c == '/') {
        r_.advance();
        slash_ = true;
        return read_status::filled;
    }
    if (c == '\'' || c == '"')
        return s.is_text() ? read_delimited(s, static_cast<char>(c), repeated)
                           : read_status::invalid;
    if ((c == '(' || c == '*') && !s.is_text())
        return read_status::invalid;
    return read_token(s, repeated);
}

read_status free_read::read_token(const slot& s, bool repeated)
{
    start_value();
    token value;
    for (int c = r_.peek(); !ends_token(c); c = r_.peek()) {
        r_.advance();
        // A value that follows a repeat count is never itself a repeat count.
        const bool may_count = !repeated && (!s.is_text() || (value.length > 0 && value.all_digits));
        if (c == '*' && may_count)
            return take_repeat(s, value.integer.result());
        const char ch = static_cast<char>(c);
        value.put(ch);
        value.integer.feed(ch);
        if (!s.is_text())
            value.real.feed(ch);
    }
    return store(s, value, repeated);
}

read_status free_read::read_delimited(const slot& s, char delimiter, bool repeated)
{
    start_value();
    r_.advance();
    token value;
    for (;;) {
        const int c = peek_across_records();
        if (c == record_reader::record_end)
            return read_status::end_of_input;
        r_.advance();
        // A doubled delimiter on one record stands for the delimiter itself.
        if (c == delimiter && r_.peek() != delimiter)
            break;
        if (c == delimiter)
            r_.advance();
        value.put(static_cast<char>(c));
    }
    return store(s, value, repeated);
}

read_status free_read::take_repeat(const slot& s, std::optional<std::int32_t> count)
{
    if (!count || *count <= 0)
        return read_status::invalid;
    pending_ = static_cast<std::uint64_t>(*count) - 1;
    state_ = separator::after_value;
    repeat_kind_ = repeat_kind::null;
    const int c = r_.peek();
    if (c == ' ' || c == '\t')
        r_.advance();
    if (c == record_reader::record_end || c == ' ' || c == '\t' || c == ',')
        return read_status::filled;
    return read_value(s, true);
}

read_status free_read::give_repeated(const slot& s)
{
    switch (repeat_kind_) {
    case repeat_kind::null:
        return read_status::filled;
    case repeat_kind::numeric:
        return s.is_text() ? read_status::invalid : store(s, repeat_value_, false);
    case repeat_kind::text:
        return s.is_text() ? store(s, repeat_value_, false) : read_status::invalid;
    }
    return read_status::invalid;
}

read_status free_read::store(const slot& s, const token& value, bool repeated)
{
    state_ = separator::after_value;
    if (repeated) {
        repeat_value_ = value;
        repeat_kind_ = s.is_text() ? repeat_kind::text : repeat_kind::numeric;
    }
    switch (s.kind) {
    case target::kind::text:
        assign_padded(s.text, value.kept());
        return read_status::filled;
    case target::kind::integer:
        if (const auto converted = value.integer.result()) {
            *s.integer = *converted;
            return read_status::filled;
        }
        return read_status::invalid;
    case target::kind::reals:
        if (const auto converted = value.real.result()) {
            *s.real = *converted;
            return read_status::filled;
        }
        return read_status::invalid;
    }
    return read_status::invalid;
}

read_outcome record_reader::read_free(std::span<const target> targets)
{
    if (start_record() != start::started)
        return ended_outcome();
    value_record_ = record_;
    free_read read(*this);
    for (const target& t : targets) {
        const read_status st = read.fill_target(t);
        if (st == read_status::invalid) {
            // Like any other read, a failed one leaves the next read at a record's start.
            const read_outcome failed{read_status::invalid, record_, 0};
            skip_rest();
            return failed;
        }
        if (st != read_status::filled)
            return ended_outcome();
    }
    skip_rest();
    return read_errno_ != 0 ? ended_outcome() : read_outcome{read_status::filled, record_, 0};
}

read_outcome record_reader::read_fixed(std::span<char> field)
{
    if (start_record() != start::started)
        return ended_outcome();
    value_record_ = record_;
    std::size_t taken = 0;
    for (int c = peek(); c != record_end && taken < field.size(); c = peek()) {
        field[taken++] = static_cast<char>(c);
        advance();
    }
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(taken), field.end(), blank);
    skip_rest();
    return read_errno_ != 0 ? ended_outcome() : read_outcome{read_status::filled, record_, 0};
}

read_outcome record_reader::skip_record()
{
    if (start_record() != start::started)
        return ended_outcome();
    value_record_ = record_;
    skip_rest();
    return read_errno_ != 0 ? ended_outcome() : read_outcome{read_status::filled, record_, 0};
}

namespace {

void raise_on_failure(const read_outcome& outcome, call_site at)
{
    switch (outcome.status) {
    case read_status::filled:
        return;
    case read_status::invalid: {
        char record[24];
        const auto end = std::to_chars(record, record + sizeof record, outcome.record).ptr;
        raise_diagnostic(diag::invalid_value, input_unit,
                         {record, static_cast<std::size_t>(end - record)}, at);
    }
    case read_status::end_of_input:
        raise_diagnostic(diag::endfile, input_unit, {}, at);
    case read_status::read_error: {
        char detail[256] = {};
        const std::size_t length = io_error_detail("read", outcome.error, detail, sizeof detail);
        raise_diagnostic(diag::io_error, input_unit, {detail, length}, at);
    }
    }
}

}  // namespace

void read_values(record_reader& reader, std::initializer_list<target> targets, call_site at)
{
    note_call(at);
    raise_on_failure(reader.read_free({targets.begin(), targets.size()}), at);
}

void read_columns(record_reader& reader, std::span<char> field, call_site at)
{
    note_call(at);
    raise_on_failure(reader.read_fixed(field), at);
}

void skip_record(record_reader& reader, call_site at)
{
    note_call(at);
    raise_on_failure(reader.skip_record(), at);
}

}  // namespace njdeck
