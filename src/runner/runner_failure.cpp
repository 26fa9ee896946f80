// njdeck's own I/O failures in a --njoy run.
#include "runner/runner_failure.h"

#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/shown_text.h"

#include <algorithm>
#include <array>

namespace njdeck {
namespace {

std::array<char, 1024> failed_path{};
std::size_t failed_path_length = 0;

std::size_t compose_file_line(diag, int unit, char* out, std::size_t out_size)
{
    if (unit != library_unit || failed_path_length == 0)
        return 0;
    line_builder line({out, out_size});
    line.put(" The file is ");
    put_shown(line, {failed_path.data(), failed_path_length});
    line.put('.');
    return line.used();
}

}  // namespace

void raise_runner_io_error(const io_failure& failure)
{
    failed_path_length = std::min(failure.path().size(), failed_path.size());
    std::copy_n(failure.path().begin(), failed_path_length, failed_path.begin());
    set_failure_context(compose_file_line);
    raise_io_error(library_unit, failure.call(), failure.error());
}

}  // namespace njdeck
