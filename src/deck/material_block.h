// The fields of one material block as the run driver reads them. They live for the whole
// run; every block overwrites them, and a field the input leaves unset keeps its old value.
#pragma once

#include "text/text_field.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace njdeck {

inline constexpr std::size_t sigz_capacity = 10;

struct material_block {
    text_field<5> matkey;    // names the deck file; "EOF..." or all blank ends the run
    text_field<9> matlabel;
    std::int32_t matn = 0;   // neutron evaluation material number
    std::int32_t matg = 0;   // photo-atomic evaluation material number
    text_field<10> srctag;   // columns 1 to 10 of its record, as they stand
    std::int32_t nsigz = 0;
    std::array<float, sigz_capacity> sigz{};
    text_field<8> mxname;
};

// The names of the fields, the one spelling that failures and warnings use: "It was read as
// the label of the block ...", "The label holds ...". A sigma-zero value is named by its place
// instead.
namespace field_name {
inline constexpr std::string_view key = "key";
inline constexpr std::string_view label = "label";
inline constexpr std::string_view matn = "neutron material number";
inline constexpr std::string_view matg = "photo-atomic material number";
inline constexpr std::string_view srctag = "source tag";
inline constexpr std::string_view nsigz = "sigma-zero count";
inline constexpr std::string_view no_sigz = "record of the sigma-zero values";
inline constexpr std::string_view mxname = "MATXS name";
inline constexpr std::string_view last_record = "last record";
}  // namespace field_name

}  // namespace njdeck
