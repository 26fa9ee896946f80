// Fuzz target for the free-format record reader and the number scanners.
//
// The first bytes of an input choose how it is read; the rest is the input text:
//   byte 0    piece size of the memory source: 1 + byte, or 4096 for 255
//   byte 1    below 224: the input never fails; otherwise the piece numbered byte - 223
//             fails with EIO
//   byte 2    number of operations: 1 + byte % 32
//   then per operation one byte, op % 3 choosing:
//     0  free-format read of 1 + (op / 3) % 4 targets, one more byte per target, k % 3:
//          0 text field of 1 + (k / 3) % 20 characters (255: the longest field)
//          1 integer
//          2 real list of (k / 3) % 11 values
//     1  fixed-column read into a field of 1 + (op / 3) % 20 characters
//     2  record skip
// Every field lies between guard bytes. After each operation the guards must be intact, the
// record numbers must not go back, a fixed-column field must hold the columns of its record
// as they stand, and once the input has ended or failed every later operation must report
// the same. Every token of the text is also converted by both scanners and compared with a
// slow conversion written straight from the token rules.
#include "recio/byte_source.h"
#include "recio/number_scan.h"
#include "recio/record_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using njdeck::read_outcome;
using njdeck::read_status;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_reader: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

// Reads the header bytes; past the end of the input every byte reads as 0.
class header_bytes {
public:
    explicit header_bytes(std::string_view data) : data_(data) {}
    unsigned next()
    {
        if (used_ == data_.size())
            return 0;
        return static_cast<unsigned char>(data_[used_++]);
    }
    std::string_view rest() const { return data_.substr(used_); }

private:
    std::string_view data_;
    std::size_t used_ = 0;
};

// A memory source whose piece number fail_at (from 1) fails with EIO; 0 never fails.
class failing_source final : public njdeck::byte_source {
public:
    failing_source(std::string_view bytes, std::size_t piece, unsigned fail_at)
        : memory_(bytes, piece), fail_at_(fail_at)
    {
    }
    piece next_piece() override
    {
        ++pieces_;
        check(!failed_, "the reader asked for more input after a failed read");
        if (pieces_ == fail_at_) {
            failed_ = true;
            return {piece_status::error, {}, EIO};
        }
        return memory_.next_piece();
    }

private:
    njdeck::memory_source memory_;
    unsigned fail_at_;
    unsigned pieces_ = 0;
    bool failed_ = false;
};

// The records of an input as the reader must see them: a whole byte order mark at the very
// start skipped, carriage returns dropped, nothing from a Ctrl-Z on, a last line without a
// line feed still a record.
std::vector<std::string> split_records(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> records;
    std::string current;
    bool open = false;
    for (const char c : bytes) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            records.push_back(current);
            current.clear();
            open = false;
            continue;
        }
        current += c;
        open = true;
    }
    if (open)
        records.push_back(current);
    return records;
}

constexpr std::size_t guard_bytes = 8;
constexpr char guard_char = '\xa5';
constexpr std::size_t guard_reals = 4;
constexpr std::size_t max_reals = 10;
constexpr std::int32_t guard_integer = 0x5a5a5a5a;
constexpr std::uint32_t guard_real_bits = 0x7fa5a5a5;  // a NaN no scan produces

// One target with its own guarded storage.
struct guarded_target {
    njdeck::target::kind kind;
    std::vector<char> text;             // guard, field, guard
    std::int32_t integers[3] = {guard_integer, 0, guard_integer};
    std::vector<float> reals;           // values, then guards
    std::size_t length = 0;             // field length or real count
    std::vector<njdeck::element_note> notes;  // one for each element

    std::size_t elements() const { return kind == njdeck::target::kind::reals ? length : 1; }

    njdeck::target as_target()
    {
        notes.assign(elements(), njdeck::element_note{});
        switch (kind) {
        case njdeck::target::kind::text:
            return njdeck::text_target(std::span<char>(text).subspan(guard_bytes, length),
                                       notes.data());
        case njdeck::target::kind::integer:
            return njdeck::integer_target(integers[1], notes.data());
        case njdeck::target::kind::reals:
            return njdeck::real_target(std::span<float>(reals).first(length), notes.data());
        }
        fail("unknown target kind");
    }

    void check_guards() const
    {
        switch (kind) {
        case njdeck::target::kind::text:
            for (std::size_t i = 0; i < guard_bytes; ++i)
                check(text[i] == guard_char && text[guard_bytes + length + i] == guard_char,
                      "a text target was written outside its field");
            return;
        case njdeck::target::kind::integer:
            check(integers[0] == guard_integer && integers[2] == guard_integer,
                  "an integer target was written outside its place");
            return;
        case njdeck::target::kind::reals:
            for (std::size_t i = length; i < reals.size(); ++i)
                check(std::bit_cast<std::uint32_t>(reals[i]) == guard_real_bits,
                      "a real list was written beyond its count");
            return;
        }
    }
};

std::vector<char> guarded_field(std::size_t length, char fill)
{
    std::vector<char> field(guard_bytes + length + guard_bytes, guard_char);
    std::fill_n(field.begin() + static_cast<std::ptrdiff_t>(guard_bytes), length, fill);
    return field;
}

guarded_target make_target(unsigned k)
{
    guarded_target t{};
    switch (k % 3) {
    case 0:
        t.kind = njdeck::target::kind::text;
        t.length = k == 255 ? njdeck::max_text_target : 1 + (k / 3) % 20;
        t.text = guarded_field(t.length, '~');
        break;
    case 1:
        t.kind = njdeck::target::kind::integer;
        t.integers[1] = static_cast<std::int32_t>(k);
        break;
    default:
        t.kind = njdeck::target::kind::reals;
        t.length = (k / 3) % (max_reals + 1);
        t.reals.assign(t.length + guard_reals, std::bit_cast<float>(guard_real_bits));
        std::fill_n(t.reals.begin(), t.length, 1.5f);
        break;
    }
    return t;
}

// What an operation reported, checked against what came before it.
class outcome_checker {
public:
    outcome_checker(std::vector<std::string> records, read_status end_status)
        : records_(std::move(records)), end_status_(end_status)
    {
    }

    void after(const read_outcome& got, bool exactly_one_record)
    {
        const std::uint64_t value_record = got.value_record;
        if (ended_) {
            check(got.status == ended_->status && got.error == ended_->error,
                  "an operation after the end of the input reported something else");
            check(got.record == ended_->record, "an operation after the end moved the record");
        }
        check(got.record >= last_record_, "the record number went back");
        check(value_record >= last_value_record_, "the value record went back");
        check(value_record <= got.record, "the value record lies after the current record");
        check(got.record <= records_.size(),
              "the reader counted more records than the input has");
        switch (got.status) {
        case read_status::filled:
        case read_status::invalid:
            check(got.record > last_record_, "an operation consumed no record");
            check(!exactly_one_record || got.record == last_record_ + 1,
                  "a fixed-column read or record skip took more than one record");
            break;
        case read_status::end_of_input:
        case read_status::read_error:
            check(got.status == end_status_, "the input ended in another way than it does");
            check(got.record == records_.size(),
                  "the input ended before its last record");
            check(got.status != read_status::read_error || got.error == EIO,
                  "a failed read reported another error number");
            ended_ = got;
            break;
        }
        last_record_ = got.record;
        last_value_record_ = value_record;
    }

    // Columns 1 to L of the record, blank-padded.
    void fixed_field(const read_outcome& got, std::string_view field) const
    {
        if (got.status != read_status::filled)
            return;
        std::string expected = records_[got.record - 1].substr(0, field.size());
        expected.resize(field.size(), ' ');
        check(field == expected, "a fixed-column read did not take the columns as they stand");
    }

private:
    std::vector<std::string> records_;
    read_status end_status_;
    std::optional<read_outcome> ended_;
    std::uint64_t last_record_ = 0;
    std::uint64_t last_value_record_ = 0;
};

// The element a free-format read ended at, the note of each element it reached, and the token
// of its last value: at most token_chars bytes, never a separator among them.
void check_notes(const njdeck::record_reader& reader, const read_outcome& got,
                 const std::vector<guarded_target>& owned, std::uint64_t before)
{
    std::size_t elements = 0;
    for (const guarded_target& t : owned)
        elements += t.elements();
    check(reader.element() <= elements, "the read ended past its last element");
    check(got.status != read_status::filled || reader.element() == elements,
          "a filled read did not reach its last element");
    std::size_t index = 0;
    for (const guarded_target& t : owned)
        for (const njdeck::element_note& note : t.notes) {
            if (index++ >= reader.element())
                continue;
            check(note.record > before && note.record <= got.record,
                  "an element's note names a record the read did not stand on");
        }
    const std::string_view token = reader.value_token();
    check(token.size() <= njdeck::record_reader::token_chars, "the value's token is too long");
    check(token.find_first_of(std::string_view(" \t,/\n\r\x1a", 7)) == std::string_view::npos,
          "the value's token holds a separator");
}

void run_operations(header_bytes& header, unsigned operations, njdeck::record_reader& reader,
                    outcome_checker& checker)
{
    std::vector<unsigned> codes;
    for (unsigned i = 0; i < operations; ++i) {
        const unsigned op = header.next();
        codes.push_back(op);
        if (op % 3 == 0)
            for (unsigned t = 0; t < 1 + (op / 3) % 4; ++t)
                codes.push_back(header.next());
    }
    for (std::size_t at = 0; at < codes.size();) {
        const unsigned op = codes[at++];
        if (op % 3 == 0) {
            std::vector<guarded_target> owned;
            for (unsigned t = 0; t < 1 + (op / 3) % 4; ++t)
                owned.push_back(make_target(codes[at++]));
            std::vector<njdeck::target> targets;
            for (guarded_target& t : owned)
                targets.push_back(t.as_target());
            const std::uint64_t before = reader.record();
            const read_outcome got = reader.read_free(targets);
            for (const guarded_target& t : owned)
                t.check_guards();
            check_notes(reader, got, owned, before);
            checker.after(got, false);
        } else if (op % 3 == 1) {
            const std::size_t length = 1 + (op / 3) % 20;
            std::vector<char> field = guarded_field(length, '~');
            const read_outcome got =
                reader.read_fixed(std::span<char>(field).subspan(guard_bytes, length));
            for (std::size_t i = 0; i < guard_bytes; ++i)
                check(field[i] == guard_char && field[guard_bytes + length + i] == guard_char,
                      "a fixed-column read wrote outside its field");
            checker.after(got, true);
            checker.fixed_field(got, {field.data() + guard_bytes, length});
        } else {
            checker.after(reader.skip_record(), true);
        }
    }
}

// Integer conversion straight from the rules: a leading part of signs and zeros, then only
// digits, compared as text with the bound.
std::optional<std::int32_t> reference_integer(std::string_view token)
{
    std::size_t at = 0;
    bool negative = false;
    for (; at < token.size() && (token[at] == '+' || token[at] == '-' || token[at] == '0'); ++at)
        negative = negative || token[at] == '-';
    const std::string digits(token.substr(at));
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (digits.empty())
        return 0;
    const std::string bound = negative ? "2147483648" : "2147483647";
    if (digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound))
        return std::nullopt;
    const long long magnitude = std::stoll(digits);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Real conversion straight from the rules: the first 10 significant digits and the decimal
// exponent written out as a decimal, converted to the nearest double, range-checked, then
// rounded to single precision.
std::optional<float> reference_real(std::string_view token)
{
    std::size_t at = 0;
    bool negative = false;
    for (; at < token.size() && (token[at] == '+' || token[at] == '-' || token[at] == '0'); ++at)
        negative = negative || token[at] == '-';
    std::string word(token.substr(at));
    std::transform(word.begin(), word.end(), word.begin(), upper);
    const float sign = negative ? -1.0f : 1.0f;
    if (word == "INF")
        return sign * std::numeric_limits<float>::infinity();
    if (word == "NAN")
        return std::numeric_limits<float>::quiet_NaN();

    std::string digits;
    std::size_t point = std::string::npos;
    for (; at < token.size(); ++at) {
        if (token[at] == '.' && point == std::string::npos)
            point = digits.size();
        else if (is_digit(token[at]))
            digits += token[at];
        else
            break;
    }
    if (point == std::string::npos)
        point = digits.size();

    bool exponent_negative = false;
    std::string exponent_digits;
    if (at < token.size()) {
        const char c = upper(token[at]);
        if (c == 'E' || c == 'D' || c == 'Q') {
            ++at;
            while (at < token.size() && token[at] == '0')
                ++at;
        }
        else if (c != '+' && c != '-')
            return std::nullopt;
        if (at < token.size() && (token[at] == '+' || token[at] == '-'))
            exponent_negative = token[at++] == '-';
        exponent_digits = token.substr(at);
        if (!std::all_of(exponent_digits.begin(), exponent_digits.end(), is_digit))
            return std::nullopt;
    }

    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return sign * 0.0f;
    exponent_digits.erase(0, std::min(exponent_digits.find_first_not_of('0'),
                                      exponent_digits.size()));
    if (exponent_digits.size() > 9)
        return std::nullopt;  // any significant digit with such an exponent is out of range
    const long long written = exponent_digits.empty() ? 0 : std::stoll(exponent_digits);
    const long long first_exponent = static_cast<long long>(point) -
                                     static_cast<long long>(first) - 1 +
                                     (exponent_negative ? -written : written);
    if (first_exponent > 400 || first_exponent < -400)
        return std::nullopt;
    const std::string kept = digits.substr(first, 10);
    const std::string text =
        kept + "e" + std::to_string(first_exponent - static_cast<long long>(kept.size()) + 1);
    double value = 0;
    const auto converted = std::from_chars(text.data(), text.data() + text.size(), value);
    if (converted.ec != std::errc{} || value > 3.4028235677973366e38 ||
        value <= 1.4012984591045735e-45)
        return std::nullopt;
    return sign * static_cast<float>(value);
}

void check_token(std::string_view token)
{
    const auto integer = njdeck::scan_integer(token);
    const auto want_integer = reference_integer(token);
    if (integer != want_integer) {
        std::fprintf(stderr, "integer token \"%.*s\": want %s%lld got %s%lld\n",
                     static_cast<int>(token.size()), token.data(), want_integer ? "" : "invalid ",
                     want_integer ? static_cast<long long>(*want_integer) : 0LL,
                     integer ? "" : "invalid ", integer ? static_cast<long long>(*integer) : 0LL);
        fail("integer conversion differs from the rules");
    }
    const auto real = njdeck::scan_real(token);
    const auto want_real = reference_real(token);
    const bool same =
        real.has_value() == want_real.has_value() &&
        (!real || (std::isnan(*real) && std::isnan(*want_real)) ||
         std::bit_cast<std::uint32_t>(*real) == std::bit_cast<std::uint32_t>(*want_real));
    if (!same) {
        std::fprintf(stderr, "real token \"%.*s\": want %s%a got %s%a\n",
                     static_cast<int>(token.size()), token.data(), want_real ? "" : "invalid ",
                     want_real ? static_cast<double>(*want_real) : 0.0, real ? "" : "invalid ",
                     real ? static_cast<double>(*real) : 0.0);
        fail("real conversion differs from the rules");
    }
}

// The tokens of the text as the reader cuts them, each also with its last character
// dropped so that prefixes get checked too.
void check_tokens(std::string_view text)
{
    constexpr std::string_view separators(" \t,/\n\r\x1a", 7);
    std::size_t checked = 0;
    for (std::size_t at = 0; at < text.size() && checked < 64;) {
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        if (end > at) {
            const std::string_view token = text.substr(at, end - at);
            check_token(token);
            check_token(token.substr(0, token.size() - 1));
            ++checked;
        }
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    header_bytes header({reinterpret_cast<const char*>(data), size});
    const unsigned piece_code = header.next();
    const std::size_t piece = piece_code == 255 ? 4096 : 1 + piece_code;
    const unsigned fail_code = header.next();
    const unsigned fail_at = fail_code < 224 ? 0 : fail_code - 223;
    const unsigned operations = 1 + header.next() % 32;
    header_bytes ops = header;
    for (unsigned i = 0; i < operations; ++i) {  // skip the operation bytes to find the text
        const unsigned op = ops.next();
        if (op % 3 == 0)
            for (unsigned t = 0; t < 1 + (op / 3) % 4; ++t)
                ops.next();
    }
    const std::string_view text = ops.rest();

    // What the reader can see: the whole text, or the pieces before the failing one. The
    // source hands out the text in ceil(size / piece) pieces and reports its end on the next.
    const std::size_t byte_pieces = (text.size() + piece - 1) / piece;
    const bool fails = fail_at != 0 && fail_at <= byte_pieces + 1;
    const std::string_view delivered = fails ? text.substr(0, (fail_at - 1) * piece) : text;
    const bool cut_by_ctrl_z = delivered.find('\x1a') != std::string_view::npos;
    outcome_checker checker(split_records(delivered), fails && !cut_by_ctrl_z
                                                          ? read_status::read_error
                                                          : read_status::end_of_input);

    failing_source source(text, piece, fail_at);
    njdeck::record_reader reader(source, njdeck::record_reader::rest_notes::kept);
    run_operations(header, operations, reader, checker);
    check_tokens(text);
    return 0;
}
