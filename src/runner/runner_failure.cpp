// njdeck's own I/O failures in a --njoy run.
#include "runner/runner_failure.h"

#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/shown_text.h"

#include <algorithm>
#include <array>

namespace njdeck {

std::size_t runner_failure::compose_line(diag, int unit, char* out, std::size_t out_size) const
{
    if (unit != library_unit || length_ == 0)
        return 0;
    line_builder line({out, out_size});
    line.put(" The file is ");
    put_shown(line, {path_.data(), length_});
    line.put('.');
    return line.used();
}

void runner_failure::raise(const io_failure& failure)
{
    length_ = std::min(failure.path().size(), path_.size());
    std::copy_n(failure.path().begin(), length_, path_.begin());
    raise_io_error(library_unit, failure.call(), failure.error());
}

}  // namespace njdeck
