// The words of build.ninja and of the per-deck job's command line: a key becomes a file name
// in lib/ and log/ and a word of a command, so it is taken only when it is a plain file name,
// and every path and argument is escaped for ninja and quoted for the shell.
#pragma once

#include <string>
#include <string_view>

namespace njdeck {

// A key that names files of its own in lib/, log/ and work/: not empty, not . or .., no /,
// no control character, and not beginning with - (a command's option) or . (a hidden file,
// or a name the job's own temporary files could take).
bool is_plain_file_key(std::string_view key);

// Whether ninja can hold the text at all: it has no way to write a line end or a zero byte.
bool ninja_can_hold(std::string_view text);

// Whether build.ninja, log/plan.tsv and the run's lines can hold the text as a path or a key
// of its own: ninja has no escape for | (an implicit input), nor for a line end.
bool plan_can_hold(std::string_view text);

// A path in a build or phony statement: $, blank and : escaped with $. The text must pass
// ninja_can_hold.
void put_ninja_path(std::string& out, std::string_view path);

// A variable's value: only $ escaped.
void put_ninja_value(std::string& out, std::string_view value);

// One word for the shell (sh -c, and the Slurm job script's bash): between single quotes,
// each quote written as '\''.
void put_shell_word(std::string& out, std::string_view word);

}  // namespace njdeck
