// The resolution of a deck's name a component at a time from the working folder, each
// symbolic link on the way (or at the name) followed only under the link rule of deck_file.h.
#pragma once

#include "recio/deck_state.h"
#include "recio/sys.h"
#include "report/call_site.h"

#include <cstddef>
#include <string_view>

namespace njdeck::deck_file {

// One walk along file.path, kept in buffers.pending: each folder on the way is entered (the
// file's folder descriptor, file.folder, then names it) until only the last component is
// left, in file.leaf. Every failure fails the deck (diagnostic 22: "open" for a name too long
// or too many links, the call that failed otherwise) or refuses it for a link the rule does
// not follow.
class name_walk {
public:
    // Starts at the working folder with the whole of file.path to resolve.
    name_walk(file_state& file, file_buffers& buffers, call_site at);

    // Enters the folders of what is left of the name, links on the way followed, up to its
    // last component, which goes into file.leaf.
    void to_leaf(call_site at);

    // The leaf turned out to be a symbolic link (its status in file.link): its target takes
    // the leaf's place in what is left to resolve.
    void follow_leaf(call_site at);

private:
    void set_folder(int fd);
    void set_pending(std::string_view first, std::string_view second, call_site at);
    void follow_link(const char* name, std::string_view rest, call_site at);
    void enter_folder(std::string_view component, std::string_view rest, call_site at);
    void enter_root(call_site at);

    file_state& file_;
    file_buffers& buffers_;
    std::size_t pending_length_ = 0;  // of the name still to resolve, in buffers_.pending
    int links_ = 0;                   // links followed so far
};

}  // namespace njdeck::deck_file
