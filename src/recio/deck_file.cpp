// The deck's file, one deck at a time: the name connected (deck_lock.cpp, which resolves it
// through deck_link.cpp and sweeps strays through stray_sweep.cpp), then the deck's bytes
// written in place, left alone where the file holds them already, or put into a file of its
// own that replaces it in one step (deck_replace.cpp).
#include "recio/deck_file.h"

#include "recio/deck_lock.h"
#include "recio/deck_replace.h"

namespace njdeck::deck_file {

entry_is connection::open(const char* path, call_site at)
{
    state_.path = path;
    state_.written = 0;
    return connect(state_, buffers_, at);
}

void connection::write(std::span<const char> bytes, call_site at)
{
    if (state_.way == route::replace && state_.fresh_fd < 0)
        make_fresh_file(state_, buffers_, at);
    write_all(state_, bytes, at);
}

void connection::finish(std::span<const char> rest, bool deck_is_whole, call_site at)
{
    if (state_.way == route::replace && deck_is_whole && holds_already(state_, buffers_, rest)) {
        end_connection(state_, at);
        return;
    }
    if (!rest.empty())
        write(rest, at);
    if (state_.fresh_fd >= 0)
        put_fresh_in_place(state_, buffers_, at);
    else
        cut_in_place(state_, at);
    end_connection(state_, at);
}

void connection::close_untouched(call_site at)
{
    if (state_.fd >= 0)
        end_connection(state_, at);
}

}  // namespace njdeck::deck_file
