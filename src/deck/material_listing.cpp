// The material list written from the tape index.
#include "deck/material_listing.h"

#include "deck/material_label.h"
#include "recio/deck_writer.h"
#include "recio/number_scan.h"
#include "report/ascii.h"
#include "report/diagnostics.h"
#include "report/line_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <tuple>
#include <vector>

namespace njdeck {
namespace {

constexpr int za_per_z = 1000;
constexpr int materials_per_z = 100;
// 100 Z is the photo-atomic material number of Z up to here; above, it is no MAT.
constexpr int last_z_of_hundreds = 99;
constexpr std::size_t label_chars = 9;
constexpr std::size_t source_tag_chars = 10;
constexpr std::size_t mxname_chars = 6;

// ---------------------------------------------------------------- the sigma-zero values

// A value as the deck writes it: one digit times a power of ten.
struct one_digit_form {
    int digit = 0;
    int exponent = 0;

    // The order of the deck's fields, as the checks compare them.
    int magnitude() const { return exponent * 10 + digit; }
};

// The form of a positive finite value; none for any other.
std::optional<one_digit_form> form_of(float value)
{
    std::array<char, sigz_field_chars> field{};
    format_sigz_field(value, field);
    if (!ascii_digit(field[0]) || field[0] == '0')
        return std::nullopt;
    const int exponent = digit_value(field[4]) * 10 + digit_value(field[5]);
    return one_digit_form{digit_value(field[0]), field[3] == '-' ? -exponent : exponent};
}

// Whether the deck's one-digit form is the value itself, as warning 81 holds it.
bool written_as_given(float value, const one_digit_form& form)
{
    constexpr double tolerance = 1e-6;
    const double written = form.digit * std::pow(10.0, form.exponent);
    return std::fabs(written - static_cast<double>(value)) <= tolerance * static_cast<double>(value);
}

// 1.E+10, the least first value that warning 50 lets by.
constexpr int infinite_dilution = 101;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The tokens of a list of values.
struct value_tokens {
    std::array<std::string_view, most_list_sigz> tokens{};
    std::size_t count = 0;
};

// The tokens of the text, separated by blanks or one comma; false for a comma at either end
// or two in a row (a value left out), or more than most_list_sigz tokens.
bool take_tokens(std::string_view text, value_tokens& values)
{
    bool comma_allowed = false;  // a comma must follow a value
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_blank(text[at])) {
            ++at;
        } else if (text[at] == ',') {
            if (!comma_allowed)
                return false;
            comma_allowed = false;
            ++at;
        } else {
            const std::size_t end = std::min(text.find_first_of(" \t,", at), text.size());
            if (values.count == most_list_sigz)
                return false;
            values.tokens[values.count++] = text.substr(at, end - at);
            comma_allowed = true;
            at = end;
        }
    }
    return values.count > 0 && comma_allowed;
}

// The values of the tokens, when they are those a checked run takes without a word: each
// positive, written as given, the first 1e10 or more and each below the one before (which
// leaves no list that looks like exponents of ten).
std::optional<list_sigz> values_checking_clean(const value_tokens& values)
{
    list_sigz sigz;
    sigz.count = values.count;
    std::optional<one_digit_form> before;
    for (std::size_t i = 0; i < values.count; ++i) {
        real_scanner scanner;
        scanner.feed(values.tokens[i]);
        const std::optional<float> value = scanner.result();
        const std::optional<one_digit_form> form = value ? form_of(*value) : std::nullopt;
        if (!form || !written_as_given(*value, *form))
            return std::nullopt;
        if (before ? form->magnitude() >= before->magnitude()
                   : form->magnitude() < infinite_dilution)
            return std::nullopt;
        before = form;
        sigz.values[i] = *value;
    }
    return sigz;
}

// The value as its digit and power of ten: 1e10.
void put_sigz_value(line_builder& line, float value)
{
    const std::optional<one_digit_form> form = form_of(value);
    if (!form)
        return;
    line.put(static_cast<char>('0' + form->digit));
    line.put('e');
    line.put(decimal_text(form->exponent).text());
}

// ---------------------------------------------------------------- the blocks

// The library whose versions are the years of its releases, which NVER need not give.
constexpr int tendl_nlib = 17;

// The library of NLIB as the ENDF-6 formats manual numbers them; empty for a number it does
// not give.
std::string_view library_of(int nlib)
{
    switch (nlib) {
    case 0: return "ENDF/B";
    case 1: return "ENDF/A";
    case 2: return "JEFF";
    case 3: return "EFF";
    case 4: return "ENDF/B-HE";
    case 5: return "CENDL";
    case 6: return "JENDL";
    case tendl_nlib: return "TENDL";
    case 18: return "ROSFOND";
    case 21: return "SG-23";
    case 31: return "INDL/V";
    case 32: return "INDL/A";
    case 33: return "FENDL";
    case 34: return "IRDF";
    case 35: return "BROND";
    case 36: return "INGDB-90";
    case 37: return "FENDL/A";
    case 38: return "IAEA/PD";
    case 41: return "BROND";
    default: return {};
    }
}

// Whether the description's name can stand as the source tag: within its columns, and of
// printable ASCII that the list's reader and checks take as it stands.
bool fits_source_tag(std::string_view name)
{
    return !name.empty() && name.size() <= source_tag_chars &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return c > ' ' && c < '\x7f' && c != ',' && c != '\'' && c != '"';
           });
}

// A short text composed in place.
struct short_text {
    std::array<char, 64> chars{};
    line_builder line{chars};

    short_text() = default;
    short_text(const short_text&) = delete;
    short_text& operator=(const short_text&) = delete;
    std::string_view text() const { return line.text(); }
};

// The source tag of the tape's head: NAME-NVER.LREL (TENDL-NVER), "NLIB-n" for a library
// the table does not name; the description's name where the numbers do not give the name a
// release goes by (TENDL) or do not fit 10 columns, else NAME-NVER, cut to 10 columns.
void put_source_tag(const tape_material& tape, short_text& tag)
{
    const std::string_view name = library_of(tape.nlib);
    if (name.empty()) {
        tag.line.put("NLIB-");
        tag.line.put(decimal_text(tape.nlib).text());
        return;
    }
    const bool description_fits = fits_source_tag(tape.library);
    if (tape.nlib == tendl_nlib && description_fits) {
        tag.line.put(tape.library);
        return;
    }
    short_text composed;
    composed.line.put(name);
    composed.line.put('-');
    composed.line.put(decimal_text(tape.nver).text());
    const std::size_t without_release = composed.text().size();
    if (tape.nlib != tendl_nlib) {
        composed.line.put('.');
        composed.line.put(decimal_text(tape.lrel).text());
    }
    std::string_view text = composed.text();
    if (text.size() > source_tag_chars && description_fits) {
        tag.line.put(tape.library);
        return;
    }
    if (text.size() > source_tag_chars)
        text = text.substr(0, std::min(without_release, source_tag_chars));
    tag.line.put(text);
}

// The state after a label's mass number: m for LISO 1, m2 to m9 above.
void put_label_state(line_builder& line, int liso)
{
    if (liso <= 0)
        return;
    line.put('m');
    if (liso > 1)
        line.put(decimal_text(liso).text());
}

// Z-Sym-A and the state, or Z-SymA where that passes 9 characters.
void put_label(int z, int a, int liso, short_text& label)
{
    for (const bool hyphen : {true, false}) {
        label.line = line_builder(label.chars);
        label.line.put(decimal_text(z).text());
        label.line.put('-');
        label.line.put(element_symbol(z));
        if (hyphen)
            label.line.put('-');
        label.line.put(decimal_text(a).text());
        put_label_state(label.line, liso);
        if (label.text().size() <= label_chars)
            return;
    }
}

// The symbol in lower case, the mass number (none for a natural element) and the state's
// letter (m for LISO 1, n for 2, ...), within the 6 characters of a MATXS name.
void put_mxname(int z, int a, int liso, short_text& name)
{
    for (const char c : element_symbol(z))
        name.line.put(ascii_lower(c));
    if (a > 0)
        name.line.put(decimal_text(a).text());
    if (liso > 0)
        name.line.put(static_cast<char>('m' + std::min(liso - 1, 'z' - 'm')));
}

// The photo-atomic tapes of each Z, the first two of the index's order.
class photo_atomic_tapes {
public:
    explicit photo_atomic_tapes(const tape_index& index)
    {
        for (const tape_material& tape : index.materials()) {
            const int z = tape.za / za_per_z;
            if (tape.nsub != nsub_photo_atomic || tape.za % za_per_z != 0 || z < 1 ||
                z > static_cast<int>(known_elements))
                continue;
            of_z& found = tapes_[static_cast<std::size_t>(z)];
            (found.first == nullptr ? found.first : found.second) = &tape;
        }
    }
    struct of_z {
        const tape_material* first = nullptr;
        const tape_material* second = nullptr;
    };
    const of_z& of(int z) const { return tapes_[static_cast<std::size_t>(z)]; }

private:
    std::array<of_z, known_elements + 1> tapes_{};
};

// The list's bytes, written in blocks: no write per line.
class list_output {
public:
    explicit list_output(int fd) : fd_(fd) {}

    void put_line(std::string_view text)
    {
        if (used_ + text.size() + 1 > buffer_.size())
            flush();
        std::copy(text.begin(), text.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += text.size();
        buffer_[used_++] = '\n';
    }
    void flush()
    {
        errno = 0;
        if (!write_all(fd_, {buffer_.data(), used_}))
            raise_unlocated_io_error(output_unit, "write", errno != 0 ? errno : EIO);
        used_ = 0;
    }

private:
    int fd_;
    std::array<char, std::size_t{64} * 1024> buffer_{};
    std::size_t used_ = 0;
};

using tape_list = std::vector<const tape_material*>;

// The neutron evaluations in the order of ZA, LISO, then MAT and path.
tape_list neutron_tapes(const tape_index& index)
{
    tape_list tapes;
    for (const tape_material& tape : index.materials())
        if (tape.nsub == nsub_incident_neutron)
            tapes.push_back(&tape);
    std::sort(tapes.begin(), tapes.end(), [](const tape_material* a, const tape_material* b) {
        return std::tie(a->za, a->liso, a->mat, a->path) <
               std::tie(b->za, b->liso, b->mat, b->path);
    });
    return tapes;
}

// The tapes of the list (by its positions) that share a key with another, grouped by that
// key in the order `before` sorts them; each group's first two are handed to `warn`.
template <class before_fn, class same_fn, class warn_fn>
void mark_shared(const tape_list& tapes, std::vector<char>& left_out, before_fn before,
                 same_fn same, warn_fn warn)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < tapes.size(); ++i)
        if (left_out[i] == 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before(*tapes[a], *tapes[b]); });
    for (std::size_t g = 0; g < order.size();) {
        std::size_t end = g + 1;
        while (end < order.size() && same(*tapes[order[g]], *tapes[order[end]]))
            ++end;
        if (end - g > 1) {
            warn(*tapes[order[g]], *tapes[order[g + 1]]);
            for (std::size_t k = g; k < end; ++k)
                left_out[order[k]] = 1;
        }
        g = end;
    }
}

void warn_mat_twice(const tape_material& a, const tape_material& b)
{
    const decimal_text mat(a.mat);
    report_unlocated_warning(diag::list_mat_twice,
                             {{"{a}", a.path, true}, {"{b}", b.path, true}, {"{mat}", mat.text()}});
}

void warn_nuclide_twice(const tape_material& a, const tape_material& b)
{
    const decimal_text mat(a.mat);
    const decimal_text other(b.mat);
    short_text label;
    const int z = a.za / za_per_z;
    if (z >= 1 && z <= static_cast<int>(known_elements))
        put_label(z, a.za % za_per_z, a.liso, label);
    else
        label.line.put(decimal_text(a.za).text());
    report_unlocated_warning(diag::list_nuclide_twice,
                             {{"{a}", a.path, true},
                              {"{b}", b.path, true},
                              {"{mat}", mat.text()},
                              {"{other}", other.text()},
                              {"{label}", label.text()}});
}

// Two tapes of one MAT, then two MATs of one nuclide: all of them are left out.
std::vector<char> shared_left_out(const tape_list& tapes)
{
    std::vector<char> left_out(tapes.size(), 0);
    mark_shared(
        tapes, left_out,
        [](const tape_material& a, const tape_material& b) {
            return std::tie(a.mat, a.path) < std::tie(b.mat, b.path);
        },
        [](const tape_material& a, const tape_material& b) { return a.mat == b.mat; },
        warn_mat_twice);
    mark_shared(
        tapes, left_out,
        [](const tape_material& a, const tape_material& b) {
            return std::tie(a.za, a.liso, a.mat) < std::tie(b.za, b.liso, b.mat);
        },
        [](const tape_material& a, const tape_material& b) {
            return a.za == b.za && a.liso == b.liso;
        },
        warn_nuclide_twice);
    return left_out;
}

// 127 for a tape NJOY cannot read as it stands: what is left out is the tape's own material,
// or the material of its Z (what) that would need it.
void warn_unreadable(const tape_material& tape, std::string_view what)
{
    std::array<char, 160> fault_chars{};
    line_builder fault(fault_chars);
    std::string_view fix;
    const decimal_text number(tape.fault_number);
    switch (tape.fault) {
    case tape_fault::no_tpid:
        fault.put("has no TPID line: its first line is the MF1/MT451 head");
        fix = "put a TPID line above the head";
        break;
    case tape_fault::lines_before_tpid:
        fault.put("has ");
        fault.put(number.text());
        fault.put(tape.fault_number == 1 ? " line" : " lines");
        fault.put(" before its TPID line");
        fix = "remove the lines above the TPID line";
        break;
    case tape_fault::head_mat_not_sections:
        fault.put("has the MAT ");
        fault.put(number.text());
        fault.put(" on the sections after its MF1/MT451 head");
        fix = "give the head and the sections one MAT";
        break;
    case tape_fault::none:
        return;
    }
    const decimal_text mat(tape.mat);
    report_unlocated_warning(diag::list_unreadable_tape,
                             {{"{kind}", tape.nsub == nsub_photo_atomic ? "photo-atomic" : "neutron"},
                              {"{path}", tape.path, true},
                              {"{mat}", mat.text()},
                              {"{fault}", fault.text()},
                              {"{what}", what},
                              {"{fix}", fix}});
}

// The blocks of one list, each written or left out with its warning.
class list_writer {
public:
    list_writer(const tape_index& index, const list_sigz& sigz, int fd)
        : photo_atomic_(index), sigz_(sigz), out_(fd)
    {
        for (std::size_t i = 0; i < sigz.count; ++i) {
            if (i > 0)
                sigz_line_.line.put(' ');
            put_sigz_value(sigz_line_.line, sigz.values[i]);
        }
    }

    void material(const tape_material& tape)
    {
        const int z = tape.za / za_per_z;
        const int a = tape.za % za_per_z;
        const decimal_text mat(tape.mat);
        if (z < 1 || z > static_cast<int>(known_elements)) {
            const decimal_text za(tape.za);
            report_unlocated_warning(diag::list_no_element, {{"{path}", tape.path, true},
                                                             {"{mat}", mat.text()},
                                                             {"{za}", za.text()}});
            return;
        }
        if (!tape.njoy_reads_as_it_stands()) {
            warn_unreadable(tape, "it");
            return;
        }
        short_text label;
        put_label(z, a, tape.liso, label);
        if (label.text().size() > label_chars) {
            report_unlocated_warning(diag::list_long_label,
                                     {{"{label}", label.text()}, {"{mat}", mat.text()}});
            return;
        }
        if (const std::optional<int> matg = photo_atomic_mat(tape, z, label.text()))
            block(tape, z, a, label.text(), *matg);
    }

    void end()
    {
        out_.put_line("EOF");
        out_.flush();
    }

private:
    // The MAT of the photo-atomic tape of Z, or 100 Z (said once for the element) where
    // there is none; none, with the warning, where the block is left out.
    std::optional<int> photo_atomic_mat(const tape_material& tape, int z, std::string_view label)
    {
        const photo_atomic_tapes::of_z& found = photo_atomic_.of(z);
        const decimal_text mat(tape.mat);
        const decimal_text z_text(z);
        if (found.second != nullptr) {
            report_unlocated_warning(diag::list_photo_twice,
                                     {{"{a}", found.first->path, true},
                                      {"{b}", found.second->path, true},
                                      {"{z}", z_text.text()},
                                      {"{mat}", mat.text()},
                                      {"{label}", label}});
            return std::nullopt;
        }
        if (found.first != nullptr && !found.first->njoy_reads_as_it_stands()) {
            short_text what;
            what.line.put("the material ");
            what.line.put(mat.text());
            what.line.put(" (");
            what.line.put(label);
            what.line.put(')');
            warn_unreadable(*found.first, what.text());
            return std::nullopt;
        }
        if (found.first != nullptr)
            return found.first->mat;
        if (z > last_z_of_hundreds) {
            report_unlocated_warning(diag::list_no_photo_high, {{"{z}", z_text.text()},
                                                                {"{sym}", element_symbol(z)},
                                                                {"{mat}", mat.text()},
                                                                {"{label}", label}});
            return std::nullopt;
        }
        const int hundreds = materials_per_z * z;
        if (!told_[static_cast<std::size_t>(z)]) {
            told_[static_cast<std::size_t>(z)] = true;
            const decimal_text matg(hundreds);
            report_unlocated_warning(diag::list_no_photo, {{"{z}", z_text.text()},
                                                           {"{sym}", element_symbol(z)},
                                                           {"{matg}", matg.text()}});
        }
        return hundreds;
    }

    void block(const tape_material& tape, int z, int a, std::string_view label, int matg)
    {
        const decimal_text mat(tape.mat);
        out_.put_line(mat.text());
        out_.put_line(label);
        short_text numbers;
        numbers.line.put(mat.text());
        numbers.line.put(' ');
        numbers.line.put(decimal_text(matg).text());
        out_.put_line(numbers.text());
        short_text tag;
        put_source_tag(tape, tag);
        out_.put_line(tag.text());
        out_.put_line(decimal_text(sigz_.count).text());
        out_.put_line(sigz_line_.text());
        short_text mxname;
        put_mxname(z, a, tape.liso, mxname);
        out_.put_line(mxname.text().substr(0, std::min(mxname.text().size(), mxname_chars)));
        out_.put_line("");
    }

    photo_atomic_tapes photo_atomic_;
    std::array<bool, known_elements + 1> told_{};  // 123 was given for this Z
    const list_sigz& sigz_;
    short_text sigz_line_;
    list_output out_;
};

}  // namespace

std::string_view compose_source_tag(const tape_material& tape, std::span<char> out)
{
    short_text tag;
    put_source_tag(tape, tag);
    const std::size_t length = std::min(tag.text().size(), out.size());
    std::copy_n(tag.text().begin(), length, out.begin());
    return {out.data(), length};
}

std::optional<list_sigz> read_list_sigz(std::string_view text)
{
    value_tokens values;
    if (!take_tokens(text, values))
        return std::nullopt;
    return values_checking_clean(values);
}

void write_material_list(const tape_index& index, const list_sigz& sigz, int fd)
{
    const tape_list tapes = neutron_tapes(index);
    const std::vector<char> left_out = shared_left_out(tapes);
    list_writer writer(index, sigz, fd);
    for (std::size_t i = 0; i < tapes.size(); ++i)
        if (left_out[i] == 0)
            writer.material(*tapes[i]);
    writer.end();
}

}  // namespace njdeck
