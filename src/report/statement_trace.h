// Where the main routine is, for the fault handler's location lines. A small piece of its own
// so that whatever records a statement depends on nothing but the call site.
#pragma once

#include "report/call_site.h"

#include <csignal>
#include <cstdint>

namespace njdeck {

// Every call into the reader and the deck writer records its caller's line here before it
// does anything else, and so does the main routine around each call of strr. strr_line is 0
// outside strr.
struct statement_trace {
    volatile std::sig_atomic_t main_line = 0;
    volatile std::sig_atomic_t strr_line = 0;
};
inline statement_trace current_statement;

inline void note_call(call_site at)
{
    current_statement.main_line = static_cast<std::sig_atomic_t>(at.line);
}

// For as long as it lives: strr runs at its line strr_line, called from the main routine's
// statement at.
class strr_call {
public:
    strr_call(call_site at, std::uint_least32_t strr_line)
    {
        note_call(at);
        current_statement.strr_line = static_cast<std::sig_atomic_t>(strr_line);
    }
    ~strr_call() { current_statement.strr_line = 0; }
    strr_call(const strr_call&) = delete;
    strr_call& operator=(const strr_call&) = delete;
};

}  // namespace njdeck
