// NJOY's own messages in its listing.
#include "runner/njoy_messages.h"

#include "runner/classify.h"
#include "runner/status_file.h"
#include "text/text_field.h"

namespace njdeck {
namespace {

constexpr std::string_view mark = "---message from ";
constexpr std::string_view routine_end = "---";

}  // namespace

void message_scan::take(std::string_view line)
{
    if (const std::string_view name = module_line(line); !name.empty()) {
        module_ = name;
        return;
    }
    const std::size_t at = line.find(mark);
    if (at == std::string_view::npos)
        return;
    std::string_view rest = line.substr(at + mark.size());
    const std::size_t end = rest.find(routine_end);
    const std::string_view routine = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + routine_end.size());
    ++count_;
    table_ += module_.empty() ? "-" : module_;
    table_ += '\t';
    table_ += one_value(stripped(routine));
    table_ += '\t';
    table_ += one_value(stripped(rest));
    table_ += '\n';
}

}  // namespace njdeck
