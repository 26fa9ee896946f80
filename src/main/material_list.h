// Where the material list is read from: standard input, or the FILE argument.
#pragma once

#include "main/options.h"

namespace njdeck {

// The descriptor of the material list: standard input, or the FILE opened for reading only.
// A FILE that cannot be opened raises 22 for unit 5 with system call=open; a FIFO is waited
// on until it has a writer.
int open_material_list(const parsed_arguments& arguments);

}  // namespace njdeck
