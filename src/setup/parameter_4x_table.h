#pragma once
// The set-up parameters of the "Read/Write (4x) Register" page, per meter type
// code. Each parameter is a pair of consecutive holding registers; the page
// knows a parameter only by its position in Combo1, never by its text, so two
// entries with the same text are told apart by index alone.
#include <cstdint>
#include <optional>
#include <vector>

enum class parameter_value_type {
    float32, // IEEE-754 single precision, high register first, MSB first
    uint32,  // unsigned 32-bit count, high register first, MSB first
};

enum class parameter_access {
    read_write,
    read_only,  // the page disables "Write 4x data" while it is chosen
    write_only, // the page disables "Read 4x data"; written by the start-count write
};

// Registers that bound a start-count write: the energy digit count bounds the
// five energy start counts, the energy output code bounds the overflow counts
// (the `overflow_count_group`). Both are ordinary float32 entries of the lists
// that have start counts.
inline constexpr std::uint16_t start_count_limit_register = 6038;
inline constexpr std::uint16_t overflow_count_limit_register = 6004;

struct parameter_4x_entry {
    const char* item_text;          // shown in Combo1 exactly so, trailing blanks included
    std::uint16_t register_address; // first of the two holding registers, 0-based as sent
    parameter_value_type value_type = parameter_value_type::float32;
    parameter_access access = parameter_access::read_write;
    std::uint16_t limit_register = 0; // uint32 entries only, else 0
};

// The list that load_4x puts into Combo1 for `meter_code`, in index order:
//   up to 80 (0 before a meter is chosen): the base list; 80 adds the display block
//   100, 120: the family 1/2 list
//   140 to 180: the NewQM list and the start counts; 180 adds the display block between
//   200, 220, 240: the DR62XX list built for that code
//   any other code: empty
// Codes up to 80 other than 80 share code 40's list; only code 40 itself owns its
// index 40 register, so look registers up with parameter_4x_entry_at().
const std::vector<parameter_4x_entry>& parameter_4x_table(int meter_code);

// The entry whose register write_4x stores in address_4x for the list index
// `index`, or nullptr when the code has no such index (address_4x then stays as
// it was). Same lists as parameter_4x_table(), except that within the codes up to
// 80 only 40 and 80 have index 40 and above, and within 140 to 180 only 140 and
// 180 have entries at all.
const parameter_4x_entry* parameter_4x_entry_at(int meter_code, int index);

// Index of "Password" in the list of one of the nine meter codes (the network
// update's protection check reads it, its password dialog writes it); nothing
// for any other code, for which that update sends nothing.
std::optional<int> parameter_4x_password_index(int meter_code);
