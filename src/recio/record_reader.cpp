// The free-format record reader.
#include "recio/record_reader.h"

#include "recio/number_scan.h"
#include "report/ascii.h"
#include "report/diagnostics.h"
#include "report/statement_trace.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <iterator>

namespace njdeck {

namespace {

// The UTF-8 byte order mark that an editor may put at the very start of a file, and the two
// UTF-16 ones, which are noted but stay data.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";

// The mark that an input beginning with the byte c may begin with, or none.
std::string_view mark_beginning_with(char c)
{
    constexpr std::string_view marks[] = {byte_order_mark, utf16_little_endian_mark,
                                          utf16_big_endian_mark};
    const auto* found = std::find_if(std::begin(marks), std::end(marks),
                                     [c](std::string_view mark) { return mark.front() == c; });
    return found == std::end(marks) ? std::string_view{} : *found;
}

// Notes what the rest of a record holds, one character at a time, in constant memory: where
// the first character that counts starts, the first quote_chars characters from there, and
// how far the text runs before its trailing blanks.
class rest_scan {
public:
    using rule = record_reader::rest_rule;

    explicit rest_scan(rule r) : rule_(r), state_(r == rule::after_slash ? state::done : state::leading) {}

    void take(char c)
    {
        const bool first = first_;
        first_ = false;
        if (state_ == state::leading && !skipped_before_text(c))
            state_ = state::quoting;
        if (state_ == state::quoting) {
            quote(c);
        } else if (state_ == state::done && rule_ == rule::after_values &&
                   (slash_first_ || (first && c == '/'))) {
            // Text right after the slash, not a comment after a blank.
            slash_text_ = slash_text_ || (slash_first_ && taken_ == 1 && c != blank && c != '\t');
            slash_first_ = true;
            quote(c);
        }
    }

    unread_text result() const
    {
        unread_text rest;
        rest.present = state_ == state::quoting;
        rest.length = std::min(up_to_last_nonblank_, unread_text::quote_chars);
        rest.more = up_to_last_nonblank_ > unread_text::quote_chars;
        std::copy_n(quote_, rest.length, rest.quote);
        rest.slash_text = slash_text_;
        return rest;
    }

private:
    enum class state : std::uint8_t { leading, quoting, done };

    // Blanks and TABs always, and after values also one comma; a slash there ends what
    // counts.
    bool skipped_before_text(char c)
    {
        if (c == blank || c == '\t')
            return true;
        if (rule_ == rule::not_blank)
            return c == '\f' || c == '\v';
        if (rule_ != rule::after_values)
            return false;
        if (c == '/')
            state_ = state::done;
        const bool first_comma = c == ',' && !comma_seen_;
        comma_seen_ = comma_seen_ || first_comma;
        return first_comma || c == '/';
    }

    void quote(char c)
    {
        if (taken_ < unread_text::quote_chars)
            quote_[taken_] = c;
        ++taken_;
        if (c != blank)
            up_to_last_nonblank_ = taken_;
    }

    rule rule_;
    state state_;
    bool comma_seen_ = false;
    bool first_ = true;
    bool slash_first_ = false;
    bool slash_text_ = false;
    char quote_[unread_text::quote_chars] = {};
    std::size_t taken_ = 0;
    std::size_t up_to_last_nonblank_ = 0;
};

using byte_set = std::array<bool, 256>;

constexpr byte_set set_of(std::string_view bytes)
{
    byte_set set{};
    for (const char c : bytes)
        set.at(static_cast<unsigned char>(c)) = true;
    return set;
}

// The bytes that next_byte looks at or that peek ends a record at, and with them those that
// end a run of a token's bytes: those that end a token, and the asterisk of a repeat count.
constexpr byte_set ends_plain_column_run = set_of("\n\r\x1a");
constexpr byte_set ends_plain_token_run = set_of(" \t,/*\n\r\x1a");
// The separators that end a free-format token, besides the record's end.
constexpr byte_set token_separators = set_of(" \t,/");

// A byte after a run of a token's bytes that ends the token there: a separator or the line
// feed that ends the record.
bool ends_token_in_place(char c)
{
    return c == '\n' || token_separators[static_cast<unsigned char>(c)];
}

// The bytes at the start of from, at most most of them, before the first of the set.
std::string_view bytes_before(const byte_set& ends, std::span<const char> from, std::size_t most)
{
    const std::span<const char> bytes = from.first(std::min(most, from.size()));
    const auto end = std::find_if(bytes.begin(), bytes.end(),
                                  [&ends](char c) { return ends[static_cast<unsigned char>(c)]; });
    return {bytes.data(), static_cast<std::size_t>(end - bytes.begin())};
}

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

int record_reader::next_byte_beyond()
{
    for (;;) {
        if (pos_ == piece_.size() && !take_next_piece())
            return no_byte;
        const char c = piece_[pos_];
        if (c == carriage_return) {
            ++pos_;
            continue;
        }
        if (c == end_of_file_byte) {
            stop_input();
            return no_byte;
        }
        return static_cast<unsigned char>(c);
    }
}

std::string_view record_reader::plain_token_bytes() const
{
    return bytes_before(ends_plain_token_run, piece_.subspan(pos_), piece_.size());
}

std::string_view record_reader::plain_column_bytes(std::size_t most) const
{
    return bytes_before(ends_plain_column_run, piece_.subspan(pos_), most);
}

bool record_reader::take_next_piece()
{
    piece_ = held_;
    held_ = {};
    pos_ = 0;
    if (!piece_.empty())
        return true;
    if (input_done_)
        return false;
    const byte_source::piece got = source_.next_piece();
    if (got.status == byte_source::piece_status::bytes) {
        piece_ = got.bytes;
        return true;
    }
    input_done_ = true;
    read_errno_ = got.status == byte_source::piece_status::error ? got.error : 0;
    return false;
}

// A Ctrl-Z ends the input: no operation reads anything after it. Its record and the bytes
// after it are kept for the scan after the end marker and for the failure that says where
// the input ended.
void record_reader::stop_input()
{
    input_done_ = true;
    ctrl_z_record_ = starting_record_ ? record_ + 1 : record_;
    ctrl_z_at_record_start_ = starting_record_;
    after_ctrl_z_ = piece_.subspan(pos_ + 1);
    piece_ = {};
    pos_ = 0;
}

// The three bytes of a UTF-8 byte order mark at the very start of the input are never data.
// When only some of them are there, those are data after all, and so are the two bytes of a
// UTF-16 mark: they are read again, from the mark itself, before the rest of the piece they
// were taken from.
void record_reader::look_at_input_start()
{
    mark_checked_ = true;
    if (pos_ == piece_.size() && !take_next_piece())
        return;
    const std::string_view mark = mark_beginning_with(piece_[pos_]);
    std::size_t matched = 0;
    while (matched < mark.size()) {
        if (pos_ == piece_.size() && !take_next_piece())
            break;
        if (piece_[pos_] != mark[matched])
            break;
        ++pos_;
        ++matched;
    }
    const bool whole = !mark.empty() && matched == mark.size();
    utf16_mark_ = whole && mark != byte_order_mark;
    if (matched == 0 || (whole && !utf16_mark_))
        return;
    held_ = piece_.subspan(pos_);
    piece_ = {mark.data(), matched};
    pos_ = 0;
}

bool record_reader::begins_with_utf16_mark()
{
    if (!mark_checked_)
        look_at_input_start();
    return utf16_mark_;
}

bool record_reader::start_record()
{
    starting_record_ = true;
    const int c = next_byte();
    starting_record_ = false;
    if (c == no_byte)
        return false;
    ++record_;
    return true;
}

// Discards the rest of the record, its line feed included, handing each byte before the
// line feed to take.
template <class Take>
void record_reader::discard_rest(Take take)
{
    for (int c = next_byte(); c != no_byte; c = next_byte()) {
        advance();
        if (c == line_feed)
            return;
        take(static_cast<char>(c));
    }
}

void record_reader::skip_rest()
{
    discard_rest([](char) {});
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

// Discards the rest of the record as skip_rest does, and notes what of it counts. A record
// that ends right here leaves nothing to note.
void record_reader::skip_rest_noting(unread_text& rest)
{
    if (pos_ < piece_.size() && piece_[pos_] == line_feed) {
        advance();
        return;
    }
    rest_scan scan(rest_rule_);
    discard_rest([&scan](char c) { scan.take(c); });
    rest = scan.result();
}

read_outcome record_reader::ended_outcome() const
{
    if (read_errno_ != 0)
        return {read_status::read_error, record_, value_record_, read_errno_, false, {}};
    return {read_status::end_of_input, record_, value_record_, 0, false, {}};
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

    // One element to fill: a text field, an integer or one real.
    struct slot {
        target::kind kind;
        std::span<char> text;
        std::int32_t* integer;
        float* real;
        element_note* note;  // where the element's note goes, or null
        bool is_text() const { return kind == target::kind::text; }
    };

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

    static bool ends_token(int c)
    {
        return c == record_reader::record_end || token_separators[static_cast<unsigned char>(c)];
    }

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
    switch (t.what) {
    case target::kind::text:
        return fill({t.what, t.text, nullptr, nullptr, t.notes});
    case target::kind::integer:
        return fill({t.what, {}, t.integer, nullptr, t.notes});
    case target::kind::reals:
        for (std::size_t i = 0; i < t.reals.size(); ++i)
            if (const read_status st = fill({t.what, {}, nullptr, &t.reals[i],
                                             t.notes == nullptr ? nullptr : t.notes + i});
                st != read_status::filled)
                return st;
        return read_status::filled;
    }
    return read_status::invalid;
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

// The one place where a target receives a value: the text or the conversion of token_.
read_status free_read::store(const slot& s)
{
    state_ = separator::after_value;
    stored_ = true;
    switch (s.kind) {
    case target::kind::text:
        assign_padded(s.text, token_.kept());
        r_.text_cut_ = r_.text_cut_ || token_.up_to_last_nonblank > s.text.size();
        return read_status::filled;
    case target::kind::integer:
        return put_converted(s.integer, token_.integer.result());
    case target::kind::reals:
        return put_converted(s.real, token_.real.result());
    }
    return read_status::invalid;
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

read_outcome record_reader::read_free(std::span<const target> targets)
{
    return operation([this, targets] {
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
    });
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
            if (token.empty() || !store_plain(t, i, token)) {
                element_ = 0;
                text_cut_ = false;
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
    if (token.empty() || end == piece_.size() ||
        !ends_token_in_place(piece_[end]))
        return {};
    return token;
}

// Element i of the target gets the token as the general read stores it; false when a number
// does not convert.
bool record_reader::store_plain(const target& t, std::size_t i, std::string_view token)
{
    switch (t.what) {
    case target::kind::text:
        assign_padded(t.text, token);
        text_cut_ = text_cut_ || token.size() > t.text.size();
        break;
    case target::kind::integer:
        if (put_converted(t.integer, scan_integer(token)) != read_status::filled)
            return false;
        break;
    case target::kind::reals:
        if (put_converted(&t.reals[i], scan_real(token)) != read_status::filled)
            return false;
        break;
    }
    if (t.notes != nullptr)
        t.notes[i] = {record_, true};
    return true;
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
