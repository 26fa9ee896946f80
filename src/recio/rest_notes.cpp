// The notes on the rest of a record: what an operation left unread on its last record, for
// the warnings of a checked run.
#include "recio/record_reader.h"
#include "text/text_field.h"

#include <algorithm>

namespace njdeck {
namespace {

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

}  // namespace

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

}  // namespace njdeck
