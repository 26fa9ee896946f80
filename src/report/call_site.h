// The source line of a call into the reader, the deck writer or the diagnostics, carried
// down as a defaulted last parameter so that a diagnostic can name the statement that failed.
#pragma once

#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace njdeck {

struct call_site {
    std::uint_least32_t line = 0;

    // Evaluated as a default argument, this yields the line of the caller's statement.
    // clang++ 14 with libstdc++ 12 has no std::source_location; the builtin gives the same.
#if defined(__cpp_lib_source_location)
    static constexpr call_site here(std::source_location where = std::source_location::current())
    {
        return call_site{where.line()};
    }
#else
    static constexpr call_site here(std::uint_least32_t line = __builtin_LINE())
    {
        return call_site{line};
    }
#endif
};

}  // namespace njdeck
