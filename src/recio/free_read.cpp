// The free-format read: values over one record or several, separated by blanks, TABs or
// commas, with null values, repeat counts, quoted texts and the slash; and the read in place,
// which takes a read of plain values straight from the piece at hand with the same token rule
// and the same store.
#include "recio/number_scan.h"
#include "recio/record_bytes.h"
#include "recio/record_reader.h"
#include "report/ascii.h"
#include "text/text_field.h"

#include <algorithm>
#include <optional>

namespace njdeck {
namespace {

// A target is written only when its conversion succeeds.
template <class T>
read_status put_converted(T* place, std::optional<T> value)
{
    if (!value)
        return read_status::invalid;
    *place = *value;
    return read_status::filled;
}

}  // namespace

bool record_reader::ends_token(int c)
{
    return c == record_end || token_separators[static_cast<unsigned char>(c)];
}

record_reader::target_element record_reader::element_of(const target& t, std::size_t i)
{
    switch (t.what) {
    case target::kind::text:
        return {t.what, t.text, nullptr, nullptr, t.notes};
    case target::kind::integer:
        return {t.what, {}, t.integer, nullptr, t.notes};
    case target::kind::reals:
        break;
    }
    return {t.what, {}, nullptr, &t.reals[i], t.notes == nullptr ? nullptr : t.notes + i};
}

// The one place where an element receives a value: a text field the text (which loses a
// character other than a blank when the field is shorter than up_to_last_nonblank), a
// numeric element what the conversion of its kind gives.
template <class Integer, class Real>
read_status record_reader::store(const target_element& e, std::string_view text,
                                 std::size_t up_to_last_nonblank, Integer integer, Real real)
{
    switch (e.kind) {
    case target::kind::text:
        assign_padded(e.text, text);
        text_cut_ = text_cut_ || up_to_last_nonblank > e.text.size();
        return read_status::filled;
    case target::kind::integer:
        return put_converted(e.integer, integer());
    case target::kind::reals:
        return put_converted(e.real, real());
    }
    return read_status::invalid;
}

// One free-format read: the separator state, the pending repeat and the slash flag, and the
// scan that fills one target element after another. The text of the value last taken off
// the record is kept in token_; while a repeat is pending it is the repeated value.
class free_read {
public:
    // reals: whether a target of the read is a real one.
    free_read(record_reader& reader, bool reals) : r_(reader), reals_(reals) {}

    read_status fill_target(const target& t);
    bool saw_slash() const { return slash_; }

private:
    enum class separator : std::uint8_t { after_separator, after_value };
    enum class repeat_kind : std::uint8_t { null, numeric, text };
    enum class counts : std::uint8_t { allowed, never };
    // What a scan finds; a value and a repeat count leave their text in token_.
    enum class found : std::uint8_t { end_of_input, null, slash, value, repeat_count, invalid };

    using slot = record_reader::target_element;

    // A value as it is taken off the record: the text kept for a text field (up to the
    // longest field), or both conversions of a numeric token, and whether the text before
    // an asterisk can be a repeat count.
    struct token {
        char text[max_text_target] = {};
        std::size_t length = 0;
        std::size_t up_to_last_nonblank = 0;  // a field shorter than this loses a character
        bool all_digits = true;
        int_scanner integer;
        real_scanner real;

        void put(char c)
        {
            if (length < max_text_target)
                text[length] = c;
            ++length;
            if (c != blank)
                up_to_last_nonblank = length;
            all_digits = all_digits && ascii_digit(c);
        }
        // Bytes of a token that ends at a blank: none of them is a blank.
        void put_unblank(std::string_view bytes)
        {
            const std::size_t held = std::min(length, max_text_target);
            std::copy_n(bytes.begin(), std::min(bytes.size(), max_text_target - held), text + held);
            length += bytes.size();
            up_to_last_nonblank = length;
            all_digits = all_digits && std::all_of(bytes.begin(), bytes.end(), ascii_digit);
        }
        std::string_view kept() const { return {text, std::min(length, max_text_target)}; }
        // Starts a new value; the characters beyond length are never looked at.
        void clear()
        {
            length = 0;
            up_to_last_nonblank = 0;
            all_digits = true;
            integer = {};
            real = {};
        }
    };

    read_status fill(const slot& s);
    read_status fill_element(const slot& s);
    read_status take(const slot& s, found what);
    read_status take_repeat(const slot& s);
    read_status give_repeated(const slot& s);
    read_status store(const slot& s);
    found scan(const slot& s);
    found scan_value(const slot& s, int c, counts rule);
    found scan_after_count(const slot& s);
    found read_token(const slot& s, counts rule);
    // Into the reader's token and into the value.
    void put_token_bytes(const slot& s, std::string_view bytes);
    void take_into_value(const slot& s, std::string_view bytes);
    found read_delimited(char delimiter);
    void take_rest_of_token();
    // The character at the scan position, going on to the next record at a record's end;
    // record_end only when the input has ended.
    int peek_across_records();
    void start_value() { r_.value_record_ = r_.record_; }

    static bool ends_token(int c) { return record_reader::ends_token(c); }

    record_reader& r_;
    bool reals_;
    separator state_ = separator::after_separator;
    bool slash_ = false;
    std::uint64_t pending_ = 0;
    repeat_kind repeat_kind_ = repeat_kind::null;
    bool stored_ = false;  // the element being filled received a value
    token token_;
};

read_status free_read::fill_target(const target& t)
{
    const std::size_t elements = t.what == target::kind::reals ? t.reals.size() : 1;
    for (std::size_t i = 0; i < elements; ++i)
        if (const read_status st = fill(record_reader::element_of(t, i)); st != read_status::filled)
            return st;
    return read_status::filled;
}

// Each element is counted as the read reaches it, so that a read that ends tells where.
read_status free_read::fill(const slot& s)
{
    stored_ = false;
    const read_status st = fill_element(s);
    if (s.note != nullptr)
        *s.note = {stored_ ? r_.value_record_ : r_.record_, stored_};
    if (st == read_status::filled)
        ++r_.element_;
    return st;
}

read_status free_read::fill_element(const slot& s)
{
    if (slash_)
        return read_status::filled;
    if (pending_ > 0) {
        --pending_;
        return give_repeated(s);
    }
    return take(s, scan(s));
}

// What the target gets from what the scan found.
read_status free_read::take(const slot& s, found what)
{
    switch (what) {
    case found::end_of_input:
        return read_status::end_of_input;
    case found::null:
        return read_status::filled;  // the target keeps its contents
    case found::slash:
        slash_ = true;
        return read_status::filled;
    case found::value:
        return store(s);
    case found::repeat_count:
        return take_repeat(s);
    case found::invalid:
        take_rest_of_token();
        return read_status::invalid;
    }
    return read_status::invalid;
}

// The repeat count is in token_; the value after its asterisk is both this target's value
// and the repeated one.
read_status free_read::take_repeat(const slot& s)
{
    const std::optional<std::int32_t> count = token_.integer.result();
    if (!count || *count <= 0) {
        take_rest_of_token();
        return read_status::invalid;
    }
    pending_ = static_cast<std::uint64_t>(*count) - 1;
    state_ = separator::after_value;
    const found value = scan_after_count(s);
    repeat_kind_ = value != found::value ? repeat_kind::null
                   : s.is_text()         ? repeat_kind::text
                                         : repeat_kind::numeric;
    return take(s, value);
}

// A numeric token is converted again for the target's kind; a text value suits only a text
// field and a numeric token only a numeric target.
read_status free_read::give_repeated(const slot& s)
{
    if (repeat_kind_ == repeat_kind::null)
        return read_status::filled;
    if (s.is_text() != (repeat_kind_ == repeat_kind::text))
        return read_status::invalid;
    return store(s);
}

// The element gets the text or the conversion of token_.
read_status free_read::store(const slot& s)
{
    state_ = separator::after_value;
    stored_ = true;
    return r_.store(
        s, token_.kept(), token_.up_to_last_nonblank, [this] { return token_.integer.result(); },
        [this] { return token_.real.result(); });
}

// The scan for a target's value, one character at a time: separators, records that end
// (blank records are thereby skipped) and the comma's null value; the value itself is
// dispatched by scan_value.
free_read::found free_read::scan(const slot& s)
{
    for (;;) {
        const int c = peek_across_records();
        switch (c) {
        case record_reader::record_end:
            return found::end_of_input;
        case ' ':
        case '\t':
            r_.advance();
            break;
        case ',':
            r_.advance();
            if (state_ == separator::after_separator)
                return found::null;
            state_ = separator::after_separator;
            break;
        default:
            r_.token_length_ = 0;
            return scan_value(s, c, counts::allowed);
        }
    }
}

// A value starting with c, the character at the scan position.
free_read::found free_read::scan_value(const slot& s, int c, counts rule)
{
    switch (c) {
    case '/':
        r_.advance();
        return found::slash;
    case '\'':
    case '"':
        return s.is_text() ? read_delimited(static_cast<char>(c)) : found::invalid;
    case '(':
    case '*':
        return s.is_text() ? read_token(s, rule) : found::invalid;
    default:
        return read_token(s, rule);
    }
}

// What follows a repeat count's asterisk: a null value at the record's end, a blank or a
// TAB (consumed) or a comma (left for the next scan); otherwise a value, which is never
// itself a repeat count.
free_read::found free_read::scan_after_count(const slot& s)
{
    const int c = r_.peek();
    switch (c) {
    case ' ':
    case '\t':
        r_.advance();
        return found::null;
    case record_reader::record_end:
    case ',':
        return found::null;
    default:
        return scan_value(s, c, counts::never);
    }
}

// A token runs to a separator or the record's end. For a numeric target the text before
// an asterisk is always a repeat count; for a text field only when it is all digits. The
// bytes between asterisks are taken as they stand in the input, up to the next byte that
// ends the token or that next_byte looks at (a carriage return, a Ctrl-Z) or the end of the
// piece; peek steps over those and puts the read position on the byte it gives, so that the
// bytes from there on are never none.
free_read::found free_read::read_token(const slot& s, counts rule)
{
    start_value();
    token_.clear();
    for (int c = r_.peek(); !ends_token(c); c = r_.peek()) {
        if (c != '*') {
            const std::string_view bytes = r_.plain_token_bytes();
            put_token_bytes(s, bytes);
            r_.advance(bytes.size());
            continue;
        }
        r_.advance();
        r_.put_token_char('*');
        if (rule == counts::allowed && (!s.is_text() || (token_.length > 0 && token_.all_digits)))
            return found::repeat_count;
        take_into_value(s, "*");
    }
    return found::value;
}

void free_read::put_token_bytes(const slot& s, std::string_view bytes)
{
    r_.put_token_bytes(bytes);
    take_into_value(s, bytes);
}

// A text field's value is kept as text, and its integer conversion only for as long as it
// can be a repeat count; a numeric one is converted for an integer and, when the read has a
// real target, for a real.
void free_read::take_into_value(const slot& s, std::string_view bytes)
{
    if (s.is_text()) {
        if (token_.all_digits)
            token_.integer.feed(bytes);
        token_.put_unblank(bytes);
        return;
    }
    token_.integer.feed(bytes);
    if (reals_)
        token_.real.feed(bytes);
}

free_read::found free_read::read_delimited(char delimiter)
{
    start_value();
    r_.advance();
    token_.clear();
    for (;;) {
        const int c = peek_across_records();
        if (c == record_reader::record_end)
            return found::end_of_input;
        r_.advance();
        // A doubled delimiter on one record stands for the delimiter itself.
        if (c == delimiter && r_.peek() != delimiter)
            return found::value;
        if (c == delimiter)
            r_.advance();
        token_.put(static_cast<char>(c));
    }
}

// A value that cannot be converted is shown whole: what is left of its token is taken too.
void free_read::take_rest_of_token()
{
    for (int c = r_.peek(); !ends_token(c); c = r_.peek()) {
        r_.put_token_char(static_cast<char>(c));
        r_.advance();
    }
}

int free_read::peek_across_records()
{
    for (;;) {
        const int c = r_.peek();
        if (c != record_reader::record_end)
            return c;
        r_.skip_rest();
        if (!r_.start_record())
            return record_reader::record_end;
    }
}

read_status record_reader::free_values(std::span<const target> targets)
{
    rest_rule_ = rest_rule::after_values;
    if (read_in_place(targets))
        return read_status::filled;
    free_read read(*this, std::any_of(targets.begin(), targets.end(), [](const target& t) {
                       return t.what == target::kind::reals;
                   }));
    read_status st = read_status::filled;
    for (const target& t : targets)
        if (st = read.fill_target(t); st != read_status::filled)
            break;
    rest_rule_ = read.saw_slash() ? rest_rule::after_slash : rest_rule::after_values;
    return st;
}

// A read whose values all stand on the current record, in the piece at hand, as tokens that
// the general read takes as they stand: each begins with no quote, holds no asterisk and
// ends at a blank, a TAB, a comma, a slash or the line feed. Such a read fills each element
// from one token in turn, as the general read does. Where a value is not of that kind (a
// null value, a slash, a repeat count, a quoted text, a token cut by a carriage return or
// the end of the piece, values that run on into the next record), or one fails to convert,
// the general read does the whole read again from the record's start: the elements filled
// meanwhile get the same values and notes again.
bool record_reader::read_in_place(std::span<const target> targets)
{
    std::size_t at = pos_;
    std::string_view last;
    for (const target& t : targets) {
        const std::size_t elements = t.what == target::kind::reals ? t.reals.size() : 1;
        for (std::size_t i = 0; i < elements; ++i) {
            const std::string_view token = plain_token_from(at);
            if (token.empty() || !store_plain(element_of(t, i), token)) {
                element_ = 0;
                return false;
            }
            at = static_cast<std::size_t>(token.end() - piece_.data());
            last = token;
            ++element_;
        }
    }
    pos_ = at;
    put_token_bytes(last);
    return true;
}

// The plain token after the blanks and TABs from at, or none where the value there is not
// one (see read_in_place). A comma or a slash that ends the token is left where it stands:
// no token read in place begins with it, and it may be the rest of the record.
std::string_view record_reader::plain_token_from(std::size_t at) const
{
    while (at < piece_.size() && (piece_[at] == blank || piece_[at] == '\t'))
        ++at;
    if (at < piece_.size() && (piece_[at] == '\'' || piece_[at] == '"'))
        return {};
    const std::string_view token = bytes_before(ends_plain_token_run, piece_.subspan(at), piece_.size());
    const std::size_t end = at + token.size();
    if (end == piece_.size() || !ends_token(as_peeked(piece_[end])))
        return {};
    return token;
}

// The element gets the token as the general read stores it, and its note; false when a
// number does not convert. A plain token holds no blank.
bool record_reader::store_plain(const target_element& e, std::string_view token)
{
    if (store(e, token, token.size(), [token] { return scan_integer(token); },
              [token] { return scan_real(token); }) != read_status::filled)
        return false;
    if (e.note != nullptr)
        *e.note = {record_, true};
    return true;
}

}  // namespace njdeck
