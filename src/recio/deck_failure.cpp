// A failed deck's end: a file of its own removed, and a new deck not finished when its name
// still names it, before diagnostic 22 ends the run. The name's old deck stays whole.
#include "recio/deck_failure.h"

#include "report/diagnostics.h"

namespace njdeck::deck_file {
namespace {

void remove_unfinished(file_state& file)
{
    if (file.fresh_fd >= 0) {
        close_quietly(file.fresh_fd);
        file.fresh_fd = -1;
    }
    if (file.fresh_named) {
        static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
        file.fresh_named = false;
    }
    if (!file.created || file.fd < 0)
        return;
    const sys::file_status mine = sys::status(file.fd);
    const sys::file_status entry = sys::status_at(file.folder, file.leaf);
    if (mine.error == 0 && entry.error == 0 && same_file(mine, entry))
        static_cast<void>(sys::remove_name_at(file.folder, file.leaf));
}

}  // namespace

void fail(file_state& file, std::string_view call, int error, call_site at)
{
    remove_unfinished(file);
    raise_io_error(deck_unit, call, error, at);
}

void refuse(file_state& file, std::string_view reason, int error, call_site at)
{
    remove_unfinished(file);
    raise_io_error(deck_unit, "open", error, reason, at);
}

}  // namespace njdeck::deck_file
