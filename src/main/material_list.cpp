// The material list's descriptor.
#include "main/material_list.h"

#include "recio/sys.h"
#include "report/diagnostics.h"

#include <unistd.h>

namespace njdeck {

int open_material_list(const parsed_arguments& arguments)
{
    if (arguments.reads_standard_input())
        return STDIN_FILENO;
    // The argument comes from argv, so it ends with a zero byte.
    const sys::open_result opened = sys::open_for_reading(arguments.list->data());
    if (opened.fd < 0)
        raise_io_error(input_unit, "open", opened.error);
    return opened.fd;
}

}  // namespace njdeck
