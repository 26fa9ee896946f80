// The checks of a block against the tape index.
#include "deck/tape_check.h"

#include "deck/material_label.h"
#include "report/diagnostics.h"
#include "report/line_output.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace njdeck {
namespace {

// Finds the neutron tape and the photo-atomic tape of a material block in the tape index and
// compares what they hold with the block's label. Both public functions go through tapes_of, so a
// reported check and a silent lookup take the same decisions and differ only in whether warnings
// are written. One tape_warnings object is passed through the steps and keeps the count. A null
// tape means that the block has no usable tape of that kind, and the later steps pass over it. The
// neutron checks run first, so their warnings come before the photo-atomic ones.
constexpr int za_per_z = 1000;

// The warnings of one block's check: reported and counted, or only counted.
class tape_warnings {
public:
    explicit tape_warnings(bool reported) : reported_(reported) {}

    void warn(diag number, std::uint64_t record, std::initializer_list<message_insert> inserts)
    {
        if (reported_)
            report_warning(number, record, inserts);
        // Counted outside the test, so that a silent lookup gives the same count as a reported
        // check.
        ++count_;
    }
    std::uint64_t count() const { return count_; }

private:
    bool reported_;
    std::uint64_t count_ = 0;
};

// A text composed for an insert of a warning.
struct composed_text {
    std::array<char, max_line_chars> chars{};
    // Built over chars, which therefore has to be declared first; copying is deleted because the
    // line belongs to the array beside it.
    line_builder line{chars};

    composed_text() = default;
    composed_text(const composed_text&) = delete;
    composed_text& operator=(const composed_text&) = delete;
};

// "1 compressed file", "2 dangling links": a count and its noun.
void put_count(line_builder& line, std::size_t count, std::string_view one, std::string_view more)
{
    line.put(decimal_text(count).text());
    line.put(' ');
    line.put(count == 1 ? one : more);
}

// The paths of the first three files that pass the test, in the walk's order, then "and N
// more" when there are more.
template <class test>
void put_first_paths(line_builder& line, std::span<const passed_file> files, test passes)
{
    constexpr std::size_t named = 3;
    std::size_t count = 0;
    for (const passed_file& file : files) {
        if (!passes(file))
            continue;
        if (++count > named)
            continue;
        if (count > 1)
            line.put(", ");
        line.put(file.path);
    }
    if (count > named) {
        line.put(" and ");
        line.put(decimal_text(count - named).text());
        line.put(" more");
    }
}

std::size_t count_of(std::span<const passed_file> files, passed_file::why reason)
{
    return static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [reason](const passed_file& f) { return f.reason == reason; }));
}

// What the tape folders pass over that may hold a material, as 73 and 75 add it: ", which
// also hold 1 compressed file and 2 dangling links that njdeck passes over (A, B, C)".
void put_passed_files(line_builder& line, std::span<const passed_file> files)
{
    if (files.empty())
        return;
    using why = passed_file::why;
    struct kind {
        std::size_t count;
        std::string_view one;
        std::string_view more;
    };
    const std::array<kind, 3> kinds = {{
        {count_of(files, why::compressed), "compressed file", "compressed files"},
        {count_of(files, why::dangling_link), "dangling link", "dangling links"},
        {count_of(files, why::unreadable), "file or folder that cannot be read",
         "files or folders that cannot be read"},
    }};
    const auto given = static_cast<std::size_t>(
        std::count_if(kinds.begin(), kinds.end(), [](const kind& k) { return k.count > 0; }));
    line.put(", which also hold ");
    std::size_t put = 0;
    for (const kind& k : kinds) {
        if (k.count == 0)
            continue;
        if (put > 0)
            line.put(put + 1 == given ? " and " : ", ");
        put_count(line, k.count, k.one, k.more);
        ++put;
    }
    line.put(" that njdeck passes over (");
    put_first_paths(line, files, [](const passed_file&) { return true; });
    line.put(')');
}

// Where a material is, as 73 and 75 say it: on no tape of its kind (and what the folders
// pass over that may hold it), or on several.
void put_tapes_found(line_builder& line, std::span<const tape_material* const> found,
                     std::string_view kind, int nsub, std::span<const passed_file> passed)
{
    if (found.empty()) {
        line.put("on no ");
        line.put(kind);
        line.put(" tape (NSUB ");
        line.put(decimal_text(nsub).text());
        line.put(") in the tape folders");
        put_passed_files(line, passed);
        return;
    }
    line.put("on ");
    line.put(found.size() == 2 ? "two" : decimal_text(found.size()).text());
    line.put(' ');
    line.put(kind);
    line.put(found.size() == 2 ? " tapes, " : " tapes, among them ");
    line.put(found[0]->path);
    line.put(" and ");
    line.put(found[1]->path);
}

// The one tape of the list, or none with the warning that says where the material is and
// why it is missing.
const tape_material* one_tape(const tape_index& index, diag number, std::string_view kind,
                              int nsub, std::int32_t mat, std::uint64_t record,
                              tape_warnings& warnings, missing_tape& missing)
{
    const std::vector<const tape_material*> found = index.find(mat, nsub);
    if (found.size() == 1)
        return found.front();
    missing = found.empty() ? missing_tape::on_no_tape : missing_tape::on_several;
    composed_text where;
    put_tapes_found(where.line, found, kind, nsub, index.passed_files());
    const decimal_text mat_text(mat);
    warnings.warn(number, record,
                  {{"{mat}", mat_text.text()}, {"{where}", where.line.text(), true}});
    return nullptr;
}

bool state_matches(const label_nuclide& element, int liso) { return liso == element.state; }

// The state a label names, as 74 says it.
std::string_view state_named(const label_nuclide& element, composed_text& text)
{
    if (element.state == 0)
        return "its ground state";
    if (element.state == 1)
        return "a metastable state";
    text.line.put("metastable state ");
    text.line.put(decimal_text(element.state).text());
    return text.line.text();
}

std::string_view kind_of(const tape_material& tape)
{
    return tape.nsub == nsub_photo_atomic ? "photo-atomic" : "neutron";
}

// Whether NJOY reads the tape as it stands; the warning that says why not, if not.
bool readable(const tape_material& tape, std::uint64_t record, tape_warnings& warnings)
{
    if (tape.njoy_reads_as_it_stands())
        return true;
    const decimal_text mat(tape.mat);
    const decimal_text number(tape.fault_number);
    switch (tape.fault) {
    case tape_fault::no_tpid:
        warnings.warn(diag::tape_without_tpid, record,
                      {{"{kind}", kind_of(tape)}, {"{path}", tape.path, true}, {"{mat}", mat.text()}});
        break;
    case tape_fault::lines_before_tpid: {
        composed_text lines;
        lines.line.put(number.text());
        lines.line.put(tape.fault_number == 1 ? " line" : " lines");
        warnings.warn(diag::lines_before_tpid, record,
                      {{"{kind}", kind_of(tape)}, {"{path}", tape.path, true}, {"{mat}", mat.text()},
                       {"{lines}", lines.line.text()}});
        break;
    }
    case tape_fault::head_mat_not_sections:
        warnings.warn(diag::head_mat_not_sections, record,
                      {{"{kind}", kind_of(tape)}, {"{path}", tape.path, true}, {"{mat}", mat.text()},
                       {"{other}", number.text()}});
        break;
    case tape_fault::none:
        break;
    }
    return false;
}

void check_neutron_za(const label_nuclide& element, const tape_material& tape,
                      std::uint64_t record, tape_warnings& warnings)
{
    if (!element.of_known_element() || !element.mass)
        return;
    const int wanted = za_per_z * element.z + *element.mass;
    if (tape.za == wanted && state_matches(element, tape.liso))
        return;
    const decimal_text za(wanted);
    const decimal_text mat(tape.mat);
    const decimal_text tape_za(tape.za);
    const decimal_text liso(tape.liso);
    composed_text state;
    warnings.warn(diag::neutron_tape_za, record,
                  {{"{label}", element.label, true},
                   {"{za}", za.text()},
                   {"{state}", state_named(element, state)},
                   {"{path}", tape.path, true},
                   {"{mat}", mat.text()},
                   {"{tza}", tape_za.text()},
                   {"{liso}", liso.text()}});
}

// The Z the photo-atomic tape must be of: the neutron tape's when there is one, else the
// label's (the Z its symbol and material numbers agree on when warning 90 calls its own Z
// wrong); 0 when neither gives one.
struct wanted_element {
    int z = 0;
    const tape_material* neutron = nullptr;  // the tape the Z is of, if it is a tape's
};

wanted_element element_wanted(const label_nuclide& element, const tape_material* neutron)
{
    if (neutron != nullptr && neutron->za >= za_per_z)
        return {neutron->za / za_per_z, neutron};
    return {element.of_known_element() ? element.z : 0, nullptr};
}

// The photo-atomic tape, or none with 75 when its ZA is not that of the element wanted.
const tape_material* of_the_element(const label_nuclide& element, const wanted_element& wanted,
                                    const tape_material* tape, std::uint64_t record,
                                    tape_warnings& warnings)
{
    if (tape == nullptr || wanted.z == 0 || tape->za == za_per_z * wanted.z)
        return tape;
    composed_text where;
    line_builder& line = where.line;
    line.put("on the photo-atomic tape ");
    line.put(tape->path);
    line.put(", whose ZA ");
    line.put(decimal_text(tape->za).text());
    line.put(" is not ");
    line.put(decimal_text(za_per_z * wanted.z).text());
    line.put(" for Z=");
    line.put(decimal_text(wanted.z).text());
    if (wanted.neutron != nullptr) {
        line.put(" of the neutron tape ");
        line.put(wanted.neutron->path);
    } else {
        line.put(" of the label ");
        line.put(element.label);
    }
    const decimal_text mat(tape->mat);
    warnings.warn(diag::photo_atomic_tape, record,
                  {{"{mat}", mat.text()}, {"{where}", line.text(), true}});
    return nullptr;
}

// The tapes of the block, and its warnings through warnings. Once warning 90 has called the
// label's Z wrong, the label is compared with the tapes by the Z its symbol and material
// numbers agree on.
block_tapes tapes_of(const material_block& block, const tape_index& index,
                     std::uint64_t matn_record, std::uint64_t matg_record, bool reported)
{
    tape_warnings warnings(reported);
    block_tapes tapes;
    label_nuclide element(block.matlabel);
    if (const int agreed = agreed_z(label_element(block.matlabel), block.matn, block.matg);
        agreed != 0)
        element.z = agreed;
    tapes.neutron = one_tape(index, diag::neutron_tape, "neutron", nsub_incident_neutron,
                             block.matn, matn_record, warnings, tapes.neutron_missing);
    if (tapes.neutron != nullptr) {
        check_neutron_za(element, *tapes.neutron, matn_record, warnings);
        if (!readable(*tapes.neutron, matn_record, warnings))
            tapes.unreadable = tapes.neutron;
    }
    const tape_material* photo_atomic = one_tape(index, diag::photo_atomic_tape, "photo-atomic",
                                                 nsub_photo_atomic, block.matg, matg_record,
                                                 warnings, tapes.photo_atomic_missing);
    tapes.photo_atomic = of_the_element(element, element_wanted(element, tapes.neutron),
                                        photo_atomic, matg_record, warnings);
    if (photo_atomic != nullptr && tapes.photo_atomic == nullptr)
        tapes.photo_atomic_missing = missing_tape::another_element;
    if (tapes.photo_atomic != nullptr && !readable(*tapes.photo_atomic, matg_record, warnings) &&
        tapes.unreadable == nullptr)
        tapes.unreadable = tapes.photo_atomic;
    tapes.warnings = warnings.count();
    tapes.on_no_tape = tapes.neutron_missing == missing_tape::on_no_tape ||
                       tapes.photo_atomic_missing == missing_tape::on_no_tape;
    return tapes;
}

}  // namespace

block_tapes check_block_tapes(const material_block& block, const tape_index& index,
                              std::uint64_t matn_record, std::uint64_t matg_record)
{
    return tapes_of(block, index, matn_record, matg_record, true);
}

block_tapes find_block_tapes(const material_block& block, const tape_index& index)
{
    // The record numbers are used only in reported warnings, so zeros do for a silent lookup.
    return tapes_of(block, index, 0, 0, false);
}

std::uint64_t report_compressed_files(const tape_index& index, std::uint64_t record)
{
    std::uint64_t reported = 0;
    for (const passed_file& file : index.passed_files()) {
        if (file.reason != passed_file::why::compressed)
            continue;
        report_warning(diag::compressed_tape, record,
                       {{"{path}", file.path, true},
                        {"{kind}", file.format->kind},
                        {"{unpack}", file.format->unpack}});
        ++reported;
    }
    return reported;
}

std::uint64_t report_unreadable_files(const tape_index& index)
{
    const std::span<const passed_file> files = index.passed_files();
    const std::size_t count = count_of(files, passed_file::why::unreadable);
    if (count == 0)
        return 0;
    composed_text counted;
    put_count(counted.line, count, "file or folder", "files or folders");
    composed_text names;
    put_first_paths(names.line, files, [](const passed_file& f) {
        return f.reason == passed_file::why::unreadable;
    });
    report_unlocated_warning(diag::unreadable_tape_files,
                             {{"{count}", counted.line.text()}, {"{names}", names.line.text(), true}});
    return 1;
}

bool check_tape_readable(const tape_material& tape, std::uint64_t record)
{
    tape_warnings warnings(true);
    return readable(tape, record, warnings);
}

}  // namespace njdeck
