// The checks of a finished NJOY run's outputs.
#include "runner/output_checks.h"

#include "deck/deck_template.h"
#include "runner/file_lines.h"
#include "tapes/endf_line.h"
#include "text/text_lines.h"
#include "text/whole_number.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace njdeck {
namespace {

// What the deck asks of acer, groupr and gaminr, as its template writes it.
constexpr std::string_view acer_card = "1 0 1 .21/";        // ... the ZAID suffix .21
constexpr std::string_view acer_temperature = "{matn} 300.";  // 300 K
constexpr std::string_view matxs_groups = "175 42";           // the neutron and photon groups

// Compares whole lines, so a card has to match its template line to the last character.
constexpr bool in_template(std::string_view line)
{
    return std::find(std::begin(deck_template), std::end(deck_template), line) !=
           std::end(deck_template);
}
// A template whose cards change stops the build here. The suffix, the temperature and the group
// counts below are written out a second time and have to be changed along with the cards.
static_assert(in_template(acer_card) && in_template(acer_temperature) && in_template(matxs_groups));

constexpr std::string_view zaid_suffix = ".21c";  // c: continuous-energy neutron data
constexpr double deck_kelvin = 300;
constexpr long neutron_groups = 175;
constexpr long photon_groups = 42;
// NJOY2016's Boltzmann constant, in MeV per kelvin.
constexpr double boltzmann_mev = 8.617333262e-11;
// The header's fields: the temperature in 1PE12.4, the AWR in F12.6.
constexpr double temperature_digits = 5e-5;
// Half a unit of the sixth decimal, and a little more for the error of the floating-point
// difference.
constexpr double awr_rounding = 5e-7 + 1e-9;

// ACE's type-1 layout: the header and title, 4 lines of (IZ, AW) pairs, 2 of NXS and 4 of
// JXS, then XSS.
constexpr std::size_t ace_nxs_line = 7;
constexpr std::size_t ace_xss_line = 13;
constexpr std::size_t ace_numbers_line = 3;

// The columns after these hold MAT, MF, MT and the line number, which are no data fields.
constexpr std::size_t endf_data_columns = 66;

// Adds one wherever a word starts after a separator or at the line's start, so no list of words is
// built for the many lines of XSS. It does not look at whether a word is a number.
std::size_t count_words(std::string_view line)
{
    std::size_t count = 0;
    bool in_word = false;
    for (const char c : line) {
        const bool separator = c == ' ' || c == '\t';
        count += !separator && !in_word ? 1 : 0;
        in_word = !separator;
    }
    return count;
}

// Only the text is folded to lower case, so lower_word must already be in lower case. It is found
// anywhere in the text, also inside a longer word.
bool has_word(std::string_view text, std::string_view lower_word)
{
    const auto at = std::search(text.begin(), text.end(), lower_word.begin(), lower_word.end(),
                                [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
    return at != text.end();
}

// What a run of number fields holds that is no number: NaN, Inf (Infinity) or the asterisks
// of a number too wide for its field; empty when nothing.
std::string_view no_number_in(std::string_view fields)
{
    if (has_word(fields, "nan"))
        return "NaN";
    if (has_word(fields, "inf"))
        return "Inf";
    if (fields.find('*') != std::string_view::npos)
        return "****";
    return {};
}

// A temperature as the ACE header writes it (1PE12.4), an AWR as it does (F12.6).
std::string mev_text(double value)
{
    std::array<char, 64> text{};
    // 300 K times the Boltzmann constant above gives 2.5852E-08. A negative length from a failed
    // snprintf becomes an empty text.
    const int length = std::snprintf(text.data(), text.size(), "%.4E", value);
    return {text.data(), static_cast<std::size_t>(std::max(length, 0))};
}

std::string awr_text(double value)
{
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.6f", value);
    return {text.data(), static_cast<std::size_t>(std::max(length, 0))};
}

run_class suspect(std::string_view what, std::string message)
{
    return {class_names::output_suspect(what), {}, std::move(message)};
}

// The first line of a file that holds a field that is no number.
struct no_number {
    // Empty until something is found, and line means nothing before that. It views one of
    // no_number_in's literals, so it outlives the line that was searched.
    std::string_view what;
    std::size_t line = 0;

    void look(std::string_view fields, std::size_t line_number)
    {
        // The first find stays, and the lines after it are not searched.
        if (!what.empty())
            return;
        what = no_number_in(fields);
        if (!what.empty())
            line = line_number;
    }
    run_class result(std::string_view tape) const
    {
        return suspect(what, std::string(tape) + " line " + std::to_string(line));
    }
};

// What one pass over tape27 gathers; check_ace judges it afterwards, so the order of the checks
// does not depend on the order of the lines.
struct ace_read {
    std::vector<std::string> header;  // ZAID, AWR, temperature, ...
    std::optional<long> nxs1;
    std::uint64_t xss_values = 0;
    no_number bad;
};

ace_read read_ace(const folder& work)
{
    ace_read ace;
    std::size_t number = 0;
    each_file_line(work, "tape27", [&](std::string_view line) {
        ++number;
        if (number == 1)
            for (const std::string_view word : words_of(line))
                ace.header.emplace_back(word);
        // NXS(1), the first number of this line, is the length of the XSS array.
        if (number == ace_nxs_line && !words_of(line).empty())
            ace.nxs1 = whole_number_of<long>(words_of(line).front());
        // Not an alternative to the test below: a line of XSS is both counted and searched for
        // what is no number.
        if (number >= ace_xss_line)
            ace.xss_values += count_words(line);
        if (number >= ace_numbers_line)
            ace.bad.look(line, number);
        return true;
    });
    return ace;
}

run_class check_ace_header(const ace_read& ace, const output_expectations& expected)
{
    // The three words used below are the ZAID, the AWR and the temperature, in this order.
    if (ace.header.size() < 3)
        return suspect("ACE ZAID", "tape27 has no header line");
    if (ace.header[0] != expected.zaid)
        return suspect("ACE ZAID", "tape27 names " + ace.header[0] + ", not " + expected.zaid +
                                       " of the neutron tape's ZA");
    const std::optional<double> temperature = whole_number_of<double>(ace.header[2]);
    // Written as "not within" so that a NaN fails too, as a comparison with it is false. The bound
    // is relative: about 1.3E-12 MeV for the 2.5852E-08 of 300 K.
    if (!temperature || !(std::abs(*temperature - expected.temperature_mev) <=
                          temperature_digits * expected.temperature_mev))
        return suspect("ACE temperature", "tape27 gives " + ace.header[2] + " MeV, not " +
                                              mev_text(expected.temperature_mev));
    const std::optional<double> awr = whole_number_of<double>(ace.header[1]);
    // The bound is absolute here, as the field has a fixed number of decimals: 0.999167 passes for
    // an AWR of 0.9991673, being 3E-7 away.
    if (!awr || !(std::abs(*awr - expected.awr) <= awr_rounding))
        return suspect("ACE AWR", "tape27 gives " + ace.header[1] + ", not the neutron tape's " +
                                      awr_text(expected.awr));
    return {class_names::ok(), {}, {}};
}

run_class check_ace(const ace_read& ace, std::string_view xsdir_line,
                    const output_expectations& expected)
{
    if (run_class header = check_ace_header(ace, expected); !header.ok())
        return header;
    // The sign is tested before the cast, which would turn a negative length into a huge count.
    if (!ace.nxs1 || *ace.nxs1 < 0 || static_cast<std::uint64_t>(*ace.nxs1) != ace.xss_values)
        return suspect("ACE length", "NXS(1) is " + (ace.nxs1 ? std::to_string(*ace.nxs1) : "not given") +
                                         ", but XSS holds " + std::to_string(ace.xss_values) + " values");
    const std::vector<std::string_view> entries = words_of(xsdir_line);
    // Counted from 0: the seventh word of an xsdir entry is the table's length.
    constexpr std::size_t length_entry = 6;
    // nxs1 has a value once the check above has passed, so a word that is no number, read as none,
    // is unequal to it and fails.
    if (entries.size() <= length_entry || whole_number_of<long>(entries[length_entry]) != ace.nxs1)
        return suspect("xsdir length", "tape28 gives the length " +
                                           (entries.size() > length_entry ? std::string(entries[length_entry]) : "-") +
                                           ", not NXS(1) " + std::to_string(*ace.nxs1));
    // Comes after the lengths, so a table cut short is reported as such even when it also holds a
    // NaN.
    if (!ace.bad.what.empty())
        return ace.bad.result("tape27");
    return {class_names::ok(), {}, {}};
}

// Gathers its findings in one pass and judges them after it: a foreign MAT first, then a missing
// one, the group count, and last a field that is no number.
run_class check_gendf(const folder& work, std::string_view tape, int mat, long groups)
{
    std::size_t number = 0;
    std::size_t head_records = 0;
    std::optional<long> found_groups;
    std::size_t other_line = 0;
    long other_mat = 0;
    bool has_mat = false;
    no_number bad;
    each_file_line(work, tape, [&](std::string_view line) {
        if (++number == 1)
            return true;
        // Looked at before the control fields are, so a line whose MAT cannot be read is searched
        // as well.
        bad.look(line.substr(0, std::min(line.size(), endf_data_columns)), number);
        const endf_control control = endf_control::of(line);
        // The records that end a material or the tape have a MAT of 0 or -1, which is not a
        // foreign material.
        if (!control.valid || control.mat <= 0)
            return true;
        has_mat = has_mat || control.mat == mat;
        if (control.mat != mat && other_line == 0) {
            other_line = number;
            other_mat = control.mat;
        }
        // The second record of the head gives the number of groups in its third field.
        if (control.in_head_section() && ++head_records == 2 && line.size() > 33)
            found_groups = endf_integer(line.substr(22, 11));
        return true;
    });
    const std::string name(tape);
    if (other_line != 0)
        return suspect("GENDF MAT", name + " line " + std::to_string(other_line) + " has MAT " +
                                        std::to_string(other_mat) + ", not " + std::to_string(mat));
    if (!has_mat)
        return suspect("GENDF MAT", name + " holds no MAT " + std::to_string(mat));
    // A tape whose second head record is absent or cannot be read has no count, which is unequal
    // to any number and fails here too.
    if (found_groups != groups)
        return suspect("GENDF groups", name + " has " + (found_groups ? std::to_string(*found_groups) : "no") +
                                           " groups, not " + std::to_string(groups));
    if (!bad.what.empty())
        return bad.result(tape);
    return {class_names::ok(), {}, {}};
}

// A MATXS record's first line begins with its number and d (or v for the file's own): " 4d".
std::optional<long> matxs_record(std::string_view line)
{
    // Four columns hold the longest mark used here, " 10d". A line that starts with four blanks
    // gives no word and so starts no record.
    const std::vector<std::string_view> words = words_of(line.substr(0, std::min<std::size_t>(line.size(), 4)));
    if (words.size() != 1 || words[0].size() < 2)
        return std::nullopt;
    const std::string_view word = words[0];
    if (word.back() != 'd' && word.back() != 'v')
        return std::nullopt;
    // " 4d" gives 4; letters before the d give none, as the rest must be a number.
    return whole_number_of<long>(word.substr(0, word.size() - 1));
}

// The other records hold names, in which the letters "inf" or an asterisk would be taken for a bad
// number.
constexpr std::array<long, 5> matxs_number_records = {1, 4, 7, 9, 10};
constexpr long matxs_material_record = 5;

run_class check_matxs(const folder& work, const std::string& name)
{
    std::size_t number = 0;
    long record = 0;
    std::optional<std::string> material;
    no_number bad;
    each_file_line(work, "tape44", [&](std::string_view line) {
        ++number;
        // Lines without a mark belong to the record that began last, so record keeps its value
        // until the next mark.
        if (const std::optional<long> starts = matxs_record(line))
            record = *starts;
        if (std::find(matxs_number_records.begin(), matxs_number_records.end(), record) !=
            matxs_number_records.end())
            bad.look(line, number);
        // " 5d NAME    ...": the name in columns 5 to 12.
        if (record == matxs_material_record && !material && matxs_record(line))
            material = std::string(stripped(line.substr(std::min<std::size_t>(line.size(), 4), 8)));
        return true;
    });
    if (!material)
        return suspect("MATXS name", "tape44 has no material record (5d)");
    // Both sides are compared without the blanks around them, since the tape's name field has a
    // fixed width.
    if (*material != stripped(name))
        return suspect("MATXS name", "tape44's material is '" + *material + "', not '" + name + "'");
    if (!bad.what.empty())
        return bad.result("tape44");
    return {class_names::ok(), {}, {}};
}

// The quoted name at the start of a matxsr line: 'it''s' is it's. Empty when not quoted.
std::optional<std::string> quoted_name(std::string_view& line)
{
    // The caller's line is moved on only when a name is found: 'it''s' 125 100/ gives it's and
    // leaves " 125 100/". On a failure it stays as it was.
    if (!line.starts_with('\''))
        return std::nullopt;
    std::string name;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] != '\'') {
            name += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '\'') {
            // Two apostrophes in a row are one of the name, and the second is skipped so that it
            // does not close the quotes.
            name += '\'';
            ++i;
        } else {
            line.remove_prefix(i + 1);
            return name;
        }
    }
    // The closing apostrophe never came.
    return std::nullopt;
}

}  // namespace

std::optional<deck_facts> facts_of_deck(std::string_view deck_text)
{
    std::string_view material_line;
    std::string_view before;
    bool stopped = false;
    each_line(deck_text, [&](std::string_view line) {
        line = without_cr(line);
        // Must be the whole line, so a title with this word in it does not end the search. When it
        // is the first line, before is still empty and no name is found.
        if (line == "stop") {
            material_line = before;
            stopped = true;
            return false;
        }
        before = line;
        return true;
    });
    if (!stopped)
        return std::nullopt;
    std::optional<std::string> name = quoted_name(material_line);
    if (!name)
        return std::nullopt;
    // The slash that ends the card touches the last number: "100/" would not be read as one.
    if (material_line.ends_with('/'))
        material_line.remove_suffix(1);
    const std::vector<std::string_view> numbers = words_of(material_line);
    // Both numbers are tested here, so that the values can be taken below without another look.
    if (numbers.size() != 2 || !whole_number_of<long>(numbers[0]) || !whole_number_of<long>(numbers[1]))
        return std::nullopt;
    return deck_facts{static_cast<int>(*whole_number_of<long>(numbers[0])),
                      static_cast<int>(*whole_number_of<long>(numbers[1])), std::move(*name)};
}

std::string zaid_of(int za) { return std::to_string(za) + std::string(zaid_suffix); }

output_expectations expected_outputs(const deck_facts& deck, int za, double awr)
{
    // Filled by position: the order must stay that of output_expectations, where mat and photo_mat
    // could be swapped without an error from the compiler.
    return {zaid_of(za), deck_kelvin * boltzmann_mev, awr,
            deck.mat, deck.photo_mat, deck.matxs_name};
}

run_class check_outputs(const folder& work, std::string_view xsdir_line,
                        const output_expectations& expected)
{
    // A tape is read only when the ones before it have passed, so a run that fails here is spared
    // the reading of the other three.
    if (run_class ace = check_ace(read_ace(work), xsdir_line, expected); !ace.ok())
        return ace;
    if (run_class neutron = check_gendf(work, "tape31", expected.mat, neutron_groups); !neutron.ok())
        return neutron;
    if (run_class photon = check_gendf(work, "tape43", expected.photo_mat, photon_groups); !photon.ok())
        return photon;
    return check_matxs(work, expected.matxs_name);
}

}  // namespace njdeck
