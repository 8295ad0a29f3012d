/*
 * Builds, once per process, the ordered parameter lists of each meter type code from constant
 * blocks of text and register pairs, and answers lookups into them. The lists of the older codes
 * are concatenations of shared blocks made by joined, while each DR62XX list is filtered out of
 * one group table by a bit per code. parameter_4x_table picks a list by code range,
 * parameter_4x_entry_at adds which positions carry a register, and parameter_4x_password_index
 * searches a list by its text. All lists are function-local statics, so references and pointers
 * into them stay valid for the rest of the program.
 */
#include "setup/parameter_4x_table.h"

#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

namespace {

using entry_list = std::vector<parameter_4x_entry>;
using entry_span = std::span<const parameter_4x_entry>;

// Three lists end in a firmware entry, each at its own register.
constexpr const char* firmware_version = "Firmware Version";

// base_4x_list up to its firmware entry; also the first 40 entries of the NewQM list.
constexpr parameter_4x_entry base_4x_common[] = {
    {"Demand Reset", 0},
    {"Demand Period", 2},
    {"System Voltage", 6},
    {"System Current", 8},
    {"System Type", 10},
    {"Pulse Width", 12},
    {"Energy Reset", 14},
    {"Run/On Hour and Intr Reset", 16},
    {"RS485 set-up", 18},
    {"Node Address", 20},
    {"Pulse Divisor", 22},
    {"Min Reset", 24},
    {"Max Reset", 26},
    {"Analog out 1-Para Sel", 28},
    {"Analog out 2-Para Sel", 30},
    {"PT Primary", 32},
    {"CT Primary", 34},
    {"System Power", 36},
    {"Register order/Word Order", 40},
    {"CT Secondary", 42},
    {"PT Secondary", 44},
    {"Relay1 output select", 46},
    {"Pulse1/Limit1 Parameter Select", 48},
    {"Limit1 Trip point", 50},
    {"Hysteresis (Limit1)", 52},
    {"Limit1 delay (On)", 54},
    {"Limit1 delay (Off)", 56},
    {"Relay 2 output select", 58},
    {"Pulse 2/Limit2 Parameter select", 60},
    {"Limit2 Trip point", 62},
    {"Hysteresis (Limit2)", 64},
    {"Limit2 delay (On)", 66},
    {"Limit2 delay (Off)", 68},
    {"Password", 70},
    {"Limit1 Configuration select", 72},
    {"Limit2 Configuration select", 74},
    {"Auto scroll", 76},
    {"30 mA Noise Current", 78},
    {"Energy on RS485", 4},
    {"Energy digit reset count", 38},
};
// Code 40 ends its list with this firmware entry at register 96, which makes it index 40 of code
// 40's list, right after the 40 common entries.
constexpr parameter_4x_entry base_4x_firmware_40[] = {{firmware_version, 96}};
// Code 80 puts its firmware entry at 122 and follows it with the display block, so in code 80's
// list the firmware entry is index 40 and Brightness is index 41.
constexpr parameter_4x_entry base_4x_firmware_80[] = {{firmware_version, 122}};

// Colour display settings of codes 80 and 180.
constexpr parameter_4x_entry display_4x_block[] = {
    {"Brightness", 84},
    {"Contrast", 86},
    {"RED colour Phase1", 88},
    {"Green colour Phase1", 90},
    {"Blue colour Phase1", 92},
    {"RED colour Phase2", 94},
    {"Green colour Phase2", 96},
    {"Blue colour Phase2", 98},
    {"RED colour Phase3", 100},
    {"Green colour Phase3", 102},
    {"Blue colour Phase3", 104},
};

// What the NewQM list (codes 140 to 180) adds after the base entries.
constexpr parameter_4x_entry NewQM_4x_tail[] = {
    {firmware_version, 186},
    {"Energy Update Rate", 80},
    {"Quon Master Model", 82},
};

// Plain float32 parameters, unlike the DR62XX "Start Count long" counts.
constexpr parameter_4x_entry start_count_4x_block[] = {
    {"Imp Act Energy Start Count", 106},
    {"Exp Act Energy Start Count", 108},
    {"Imp React Energy Start Count", 110},
    {"Exp React Energy Start Count", 112},
    {"Apparant Energy Start Count ", 114},
    {"Ampere Hour Start Count ", 116},
    {"Imp Act Energy OF Start Count", 118},
    {"Exp Act Energy OF Start Count", 120},
    {"Imp React Energy OF Start Count", 122},
    {"Exp React Energy OF Start Count", 124},
    {"Apparant Energy OF Start Count", 126},
    {"Ampere Hour OF Start Count", 128},
};

// Codes 100 and 120.
constexpr parameter_4x_entry family_1_2_4x_list[] = {
    {"Demand integration time", 2},
    {"Energy Output", 4},
    {"System Voltage", 6},
    {"System Current", 8},
    {"System Type", 10},
    {"Pulse Width", 12},
    {"Reset Parameters", 14},
    {"Number of Poles", 16},
    {"RS485 set-up", 18},
    {"Node Address", 20},
    {"Pulse Divisor", 22},
    {"PT Primary", 32},
    {"CT Primary", 34},
    {"System Power", 36},
    {"Energy Digit Reset Count", 38},
    {"Register order/Word Order", 40},
    {"CT Secondary", 42},
    {"PT Secondary", 44},
    {"Relay 1 output select", 46},
    {"Pulse 1/Limit 1 Parameter Select", 48},
    {"Limit 1 Trip point", 50},
    {"Limit 1 Hysteresis", 52},
    {"Limit 1 delay (On)", 54},
    {"Limit 1 delay (Off)", 56},
    {"Relay 2 output select", 58},
    {"Pulse 2 / Limit 2 Parameter select", 60},
    {"Limit 2 Trip point", 62},
    {"Limit 2 Hysteresis", 64},
    {"Limit 2 delay (On)", 66},
    {"Limit 2 delay (Off)", 68},
    {"Password", 70},
    {"Limit 1 Configuration select", 72},
    {"Limit 2 Configuration select", 74},
    {"Auto scroll", 76},
    {"30mA Noise Current Elimination", 78},
    {"Energy Update Rate", 80},
    {"Factory Reset", 82},
    {"Backlit ON/OFF", 84},
    {"Impulse Selection", 86},
    {"System VA Calculation method", 88},
    {"Serial Number", 96},
    {"Model Number", 98},
    {"Version Number", 150},
    {"User Assignable Screen ON/OFF", 102},
    {"User Screen 1", 104},
    {"User Screen 2", 106},
    {"User Screen 3", 108},
    {"User Screen 4", 110},
    {"User Screen 5", 112},
    {"User Screen 6", 114},
    {"User Screen 7", 116},
    {"User Screen 8", 118},
    {"User Screen 9", 120},
    {"User Screen 10", 122},
};

// The DR62XX list (codes 200, 220, 240) is built from groups, each present for
// some of the three codes; a register is the same in every code that has it.
enum DR62XX_codes : unsigned { for_200 = 1u, for_220 = 2u, for_240 = 4u };

// The energy start and overflow counts: write-only 32-bit counts, each bounded
// by the value of its limit register.
constexpr parameter_4x_entry start_count_long(const char* text, std::uint16_t register_address,
                                              std::uint16_t limit_register)
{
    // The braced return fills every field, making the entry uint32, write-only and bounded by
    // limit_register; entries written as plain pairs keep the defaults float32, read_write and
    // limit 0.
    return {text, register_address, parameter_value_type::uint32, parameter_access::write_only,
            limit_register};
}

// Each group lists its entries in the order they appear in the built lists; DR62XX_4x_groups below
// decides which codes include each group.
constexpr parameter_4x_entry DR62XX_group_1[] = {
    {"Demand integration time", 6002},
    {"Energy Output", 6004},
    {"System Type", 6010},
    {"Pulse Width", 6012},
    {"Reset Parameters", 6014},
    {"Number of Poles", 6016},
    {"RS485 set-up", 6018},
    {"Node Address", 6020},
    {"Pulse Divisor", 6022},
};
// Present for 220 and 240 only, so from here on one register can sit at different indexes per
// code: in code 220 "Analog Out 1-Para Select" is index 9, while in code 200 index 9 is group 3's
// "PT Primary".
constexpr parameter_4x_entry DR62XX_group_2[] = {
    {"Analog Out 1-Para Select", 6028},
    {"Analog Out 2-Para Select", 6030},
};
constexpr parameter_4x_entry DR62XX_group_3[] = {
    {"PT Primary", 6032},
    {"CT Primary", 6034},
    {"Energy Digit Reset Count", 6038},
    {"Register order/Word Order", 6040},
    {"CT Secondary", 6042},
    {"PT Secondary", 6044},
    {"Relay 1 output select", 6046},
};
// Register 6048 has two texts; the masks of this group and the next do not overlap, so each DR62XX
// list holds exactly one of them.
constexpr parameter_4x_entry DR62XX_group_4_200[] = {
    {"Pul1/Lim1 Para/Timer1 cyc/RTC R1 week days", 6048},
};
constexpr parameter_4x_entry DR62XX_group_4_220_240[] = {
    {"Pul1/Lim1 Para", 6048},
};
constexpr parameter_4x_entry DR62XX_group_5[] = {
    {"Limit 1 Trip point", 6050},
    {"Limit 1 Hysteresis", 6052},
    {"On Delay 1", 6054},
    {"Off Delay 1", 6056},
    {"Relay 2 output select", 6058},
};
// As with 6048, exactly one of the two texts of register 6060 enters each DR62XX list.
constexpr parameter_4x_entry DR62XX_group_6_200[] = {
    {"Pul2/Lim2 Para/Timer2 cyc/RTC R2 week days", 6060},
};
constexpr parameter_4x_entry DR62XX_group_6_220_240[] = {
    {"Pul2/Lim2 Para", 6060},
};
constexpr parameter_4x_entry DR62XX_group_7[] = {
    {"Limit 2 Trip point", 6062},
    {"Limit 2 Hysteresis", 6064},
    {"On Delay 2", 6066},
    {"On Delay 2", 6068},
    {"Password", 6070},
    {"Limit 1 Configuration select", 6072},
    {"Limit 2 Configuration select", 6074},
    {"Auto scroll", 6076},
    {"30mA Noise Current Elimination", 6078},
    {"Energy Update Rate", 6080},
    {"Factory Reset", 6082},
    {"System Frequency", 6086},
    {"Impulse Selection", 6088},
};
// Timers and the real-time clock; the weekday can only be read.
constexpr parameter_4x_entry DR62XX_group_8[] = {
    {"Timer-1 Start/Stop", 6094},
    {"Timer-1 Start/Stop", 6096},
    {"RTC Complete Date", 6126},
    {"RTC Complete Time", 6128},
    {"RTC Day of the week", 6130, parameter_value_type::float32, parameter_access::read_only},
    {"Backlit ON/OFF", 6132},
};
constexpr parameter_4x_entry DR62XX_group_9[] = {
    {"Brightness", 6132},
};
constexpr parameter_4x_entry DR62XX_group_10[] = {
    {"Contrast", 6134},
};
constexpr parameter_4x_entry DR62XX_group_11[] = {
    {"User Assignable Screen ON/OFF", 6136},
    {"User Screen 1", 6138},
    {"User Screen 2", 6140},
    {"User Screen 3", 6142},
    {"User Screen 4", 6144},
    {"User Screen 5", 6146},
    {"User Screen 6", 6148},
    {"User Screen 7", 6150},
    {"User Screen 8", 6152},
    {"User Screen 9", 6154},
    {"User Screen 10", 6156},
};
constexpr parameter_4x_entry DR62XX_group_12[] = {
    {"RED colour Phase1", 6158},
    {"Green colour Phase1", 6160},
    {"Blue colour Phase1", 6162},
    {"RED colour Phase2", 6164},
    {"Green colour Phase2", 6166},
    {"Blue colour Phase2", 6168},
    {"RED colour Phase3", 6170},
    {"Green colour Phase3", 6172},
    {"Blue colour Phase3", 6174},
};
constexpr parameter_4x_entry DR62XX_group_13[] = {
    {"Serial Number", 6176},
    {"Version Number", 6180},
};
constexpr parameter_4x_entry DR62XX_group_14[] = {
    {"Event Based Logging Select", 6184},
    {"Time Based Logging Select", 6186},
    {"Time Based Logging Interval", 6188},
    {"Time Based Logging Para Count", 6190},
    {"Datalog Parameter 1", 6192},
    {"Datalog Parameter 2", 6194},
    {"Datalog Parameter 3", 6196},
    {"Datalog Parameter 4", 6198},
    {"Datalog Parameter 5", 6200},
    {"Datalog Parameter 6", 6202},
    {"Datalog Parameter 7", 6204},
    {"Datalog Parameter 8", 6206},
    {"Datalog Parameter 9", 6208},
    {"Datalog Parameter 10", 6210},
    {"Datalog Parameter 11", 6212},
    {"Datalog Parameter 12", 6214},
    {"Datalog Parameter 13", 6216},
    {"Datalog Parameter 14", 6218},
    {"Datalog Parameter 15", 6220},
    {"Datalog Parameter 16", 6222},
    {"Datalog Parameter 17", 6224},
    {"Datalog Parameter 18", 6226},
    {"Datalog Parameter 19", 6228},
    {"Datalog Parameter 20", 6230},
    {"Datalog Parameter 21", 6232},
    {"Datalog Parameter 22", 6234},
    {"Datalog Parameter 23", 6236},
    {"Datalog Parameter 24", 6238},
    {"Datalog Parameter 25", 6240},
    {"Datalog Parameter 26", 6242},
    {"Datalog Parameter 27", 6244},
    {"Datalog Parameter 28", 6246},
    {"Datalog Parameter 29", 6248},
    {"Datalog Parameter 30", 6250},
    {"Load Profile Datalog Select", 6252},
    {"Start Date of Load Profile Datalog", 6254},
};
// The long start counts sit at registers 800 to 820, each bounded by register 6038 or 6004; those
// are entries of groups 3 and 1, which every DR62XX code includes, so each list holding a start
// count also holds its limit.
constexpr parameter_4x_entry DR62XX_group_15[] = {
    start_count_long("Active Energy Import Start Count long", 800, start_count_limit_register),
    start_count_long("Active Energy Export Start Count long", 802, start_count_limit_register),
    start_count_long("Reactive Energy Capacitive Start Count long", 804, start_count_limit_register),
    start_count_long("Reactive Energy Inductive Start Count long", 806, start_count_limit_register),
    start_count_long("Apparent Energy Start Count long", 808, start_count_limit_register),
    start_count_long("Active Energy Import OF Count Start Count long", 812, overflow_count_limit_register),
    start_count_long("Active Energy Export OF Count Start Count long", 814, overflow_count_limit_register),
    start_count_long("Reactive Energy Cap OF Count Start Count long", 816, overflow_count_limit_register),
    start_count_long("Reactive Energy Ind OF Count Start Count long", 818, overflow_count_limit_register),
    start_count_long("Apparent Energy OF Count Start Count long", 820, overflow_count_limit_register),
};

// One block of entries plus the bitwise OR of the DR62XX_codes flags of every code that lists it.
struct DR62XX_group {
    unsigned codes;
    // Spans into constexpr arrays of static storage, so they never outlive what they view.
    entry_span entries;
};

// The order of this table is the order of entries in each built list; inserting a group here
// shifts the index of every later entry for the codes that have it.
constexpr DR62XX_group DR62XX_4x_groups[] = {
    {for_200 | for_220 | for_240, DR62XX_group_1},
    {for_220 | for_240, DR62XX_group_2},
    {for_200 | for_220 | for_240, DR62XX_group_3},
    {for_200, DR62XX_group_4_200},
    {for_220 | for_240, DR62XX_group_4_220_240},
    {for_200 | for_220 | for_240, DR62XX_group_5},
    {for_200, DR62XX_group_6_200},
    {for_220 | for_240, DR62XX_group_6_220_240},
    {for_200 | for_220 | for_240, DR62XX_group_7},
    {for_200, DR62XX_group_8},
    {for_240, DR62XX_group_9},
    {for_200 | for_240, DR62XX_group_10},
    {for_200, DR62XX_group_11},
    {for_240, DR62XX_group_12},
    {for_200 | for_220 | for_240, DR62XX_group_13},
    {for_200, DR62XX_group_14},
    {for_200 | for_220 | for_240, DR62XX_group_15},
};

// Appends the parts' entries in the order given, so the argument order fixes each entry's Combo1
// index; an empty initializer list yields an empty list.
entry_list joined(std::initializer_list<entry_span> parts)
{
    entry_list list;
    for (const entry_span part : parts)
        list.insert(list.end(), part.begin(), part.end());
    return list;
}

// Keeps each group whose mask shares a bit with `code`, in table order; with for_220 it keeps
// groups 1, 2, 3, the 220/240 texts of 4 and 6, then 5, 7, 13 and 15.
entry_list DR62XX_4x_list(unsigned code)
{
    entry_list list;
    for (const DR62XX_group& group : DR62XX_4x_groups) {
        if (group.codes & code)
            list.insert(list.end(), group.entries.begin(), group.entries.end());
    }
    return list;
}

} // namespace

// The lists are built on the first call and kept; C++ initialises each function-local static once,
// even if first calls run concurrently, so callers may hold the returned reference indefinitely.
const std::vector<parameter_4x_entry>& parameter_4x_table(int meter_code)
{
    static const entry_list code_40 = joined({base_4x_common, base_4x_firmware_40});
    static const entry_list code_80 =
        joined({base_4x_common, base_4x_firmware_80, display_4x_block});
    static const entry_list code_100_120 = joined({family_1_2_4x_list});
    // For 140 the NewQM tail follows the 40 common entries: index 40 is the firmware entry at 186,
    // 41 and 42 the next two, and the twelve start counts begin at index 43.
    static const entry_list code_140 =
        joined({base_4x_common, NewQM_4x_tail, start_count_4x_block});
    // 180 inserts the 11 display entries before the start counts, moving them from index 43 to 54.
    static const entry_list code_180 =
        joined({base_4x_common, NewQM_4x_tail, display_4x_block, start_count_4x_block});
    static const entry_list code_200 = DR62XX_4x_list(for_200);
    static const entry_list code_220 = DR62XX_4x_list(for_220);
    static const entry_list code_240 = DR62XX_4x_list(for_240);
    // Returned for codes without a list, so callers get a size of 0 rather than a null reference.
    static const entry_list none;

    // Every code up to 80, including 0 and negative values, takes code 40's list unless it is
    // exactly 80; 60, for example, gets the 41 entries ending with the firmware entry at 96.
    if (meter_code <= 80)
        return meter_code == 80 ? code_80 : code_40;
    // Codes 81 to 139 other than 100 and 120 fall through to the switch and get the empty list.
    if (meter_code == 100 || meter_code == 120)
        return code_100_120;
    // Any code from 140 to 180 inclusive gets code 140's list unless it is 180, so 160 shows the
    // same 55 entries as 140.
    if (meter_code >= 140 && meter_code <= 180)
        return meter_code == 180 ? code_180 : code_140;
    // Only these three exact codes have DR62XX lists; codes such as 190 or 210 get the empty list.
    switch (meter_code) {
    case 200: return code_200;
    case 220: return code_220;
    case 240: return code_240;
    default: return none;
    }
}

// Applies two code restrictions, then a bounds check; e.g. (60, 39) returns "Energy digit reset
// count" at register 38, but (60, 40) returns nullptr although the list shown for 60 has its
// firmware entry there, while (40, 40) returns that entry.
const parameter_4x_entry* parameter_4x_entry_at(int meter_code, int index)
{
    // The lists shown for codes without a meter of their own carry no register
    // beyond the base entries (up to 80) or none at all (between 140 and 180).
    if (meter_code <= 80 && meter_code != 40 && meter_code != 80
        && index >= static_cast<int>(std::size(base_4x_common)))
        return nullptr;
    // Strict bounds: 140 and 180 pass, and every code between yields nullptr for any index, e.g.
    // (160, 0).
    if (meter_code > 140 && meter_code < 180)
        return nullptr;
    const entry_list& list = parameter_4x_table(meter_code);
    // Also rejects negative indexes and every index of an unknown code's empty list.
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

// Searches only the nine listed codes, comparing each text in full and returning the first match:
// 33 for 40, 80, 140 and 180, 30 for 100 and 120, 27 for 200 and 29 for 220 and 240.
std::optional<int> parameter_4x_password_index(int meter_code)
{
    switch (meter_code) {
    case 40: case 80: case 100: case 120: case 140: case 180: case 200: case 220: case 240:
        break;
    default:
        return std::nullopt;
    }
    const entry_list& list = parameter_4x_table(meter_code);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (std::string_view(list[i].item_text) == "Password")
            return static_cast<int>(i);
    }
    // Reached only when a listed code's list holds no text exactly equal to "Password".
    return std::nullopt;
}
