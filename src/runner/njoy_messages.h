// NJOY's own messages: the lines " ---message from ROUTINE---TEXT" that its routines write to
// the listing (some only there), each taken under the module whose module line ("
// heatr...prompt kerma") came last before it. The job keeps them as log/KEY.messages, a head
// line and one TAB-separated line per message:
//   module  routine  message
// (the message's first line only; a message without a module before it has "-").
#pragma once

#include <string>
#include <string_view>

namespace njdeck {

inline constexpr std::string_view messages_suffix = ".messages";

// The messages of a listing, read line by line.
class message_scan {
public:
    void take(std::string_view line);
    std::size_t count() const { return count_; }
    // log/KEY.messages: the head line and one line per message taken.
    const std::string& table() const { return table_; }

private:
    std::string module_;
    std::string table_ = "module\troutine\tmessage\n";
    std::size_t count_ = 0;
};

}  // namespace njdeck
