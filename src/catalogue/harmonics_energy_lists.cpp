// The two extra measurement lists of the DR62XX family: the individual
// harmonics list (three phases side by side) and the long-format energy list
// (two column groups). Neither has a user-assignable choice list.
#include "catalogue/register_catalogue.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// Harmonics: per phase 31 orders of one voltage and one current, interleaved.
constexpr int harmonic_rows = 62;
constexpr int harmonic_first_offset = 400;    // register 30401
constexpr int harmonic_phase_stride = 128;    // each phase's block starts 128 registers on
constexpr char harmonic_phases[] = {'R', 'Y', 'B'};

// "VR Harmonic-1", "IR Harmonic-1", "VR Harmonic-2", ...: voltage on odd rows,
// current on even rows, order (row + 1) / 2.
std::string harmonic_name(char phase, int row)
{
    const char quantity = (row % 2 == 1) ? 'V' : 'I';
    return std::string{quantity, phase} + " Harmonic-" + std::to_string((row + 1) / 2);
}

// Energy counters, 32-bit integers; the "-" rows are polled but unnamed.
const catalogue_row long_energy_rows[] = {
    // column group 1, rows 1 to 20
    {0x0320, "Active Energy Import", nullptr},
    {0x0322, "Active Energy Export", nullptr},
    {0x0324, "Reactive Energy Capacitive", nullptr},
    {0x0326, "Reactive Energy Inductive", nullptr},
    {0x0328, "Apparent Energy", nullptr},
    {0x032A, "-", nullptr},
    {0x032C, "Active Energy Imp OF Count", nullptr},
    {0x032E, "Active Energy Exp OF Count", nullptr},
    {0x0330, "Reactive Energy Cap OF Count", nullptr},
    {0x0332, "Reactive Energy Ind OF Count", nullptr},
    {0x0334, "Apparent Energy OF Count", nullptr},
    {0x0336, "-", nullptr},
    {0x0338, "Active Energy Imp on Update Rate", nullptr},
    {0x033A, "Active Energy Exp on Update Rate", nullptr},
    {0x033C, "Reactive Energy Cap on Update Rate", nullptr},
    {0x033E, "Reactive Energy Ind on Update Rate", nullptr},
    {0x0340, "Apparent Energy on Update Rate", nullptr},
    {0x0342, "-", nullptr},
    {0x0344, "Act Energy Imp OF Count on Update Rate", nullptr},
    {0x0346, "Act Energy Exp OF Count on Update Rate", nullptr},
    // column group 2, rows 1 to 14
    {0x0348, "React Energy Cap OF Count on Update Rate", nullptr},
    {0x034A, "React Energy Ind OF Count on Update Rate", nullptr},
    {0x034C, "App Energy Imp OF Count on Update Rate", nullptr},
    {0x034E, "-", nullptr},
    {0x0350, "Old Act Energy Imp OF Count", nullptr},
    {0x0352, "Old Active Energy Import", nullptr},
    {0x0354, "Old Act Energy Exp OF Count", nullptr},
    {0x0356, "Old Active Energy Export", nullptr},
    {0x0358, "Old React Energy Cap OF Count", nullptr},
    {0x035A, "Old Reactive Energy Capacitive", nullptr},
    {0x035C, "Old React Energy Ind OF Count", nullptr},
    {0x035E, "Old Reactive Energy Inductive", nullptr},
    {0x0360, "Old Appaent Energy OF Count", nullptr},
    {0x0362, "Old Appaent Energy", nullptr},
};

} // namespace

const register_catalogue& harmonics_catalogue()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (char phase : harmonic_phases)
            for (int row = 1; row <= harmonic_rows; ++row)
                list.push_back(harmonic_name(phase, row));
        return list;
    }();
    static const std::vector<catalogue_row> rows = [] {
        std::vector<catalogue_row> list;
        for (int group = 0; group < int(std::size(harmonic_phases)); ++group)
            for (int row = 1; row <= harmonic_rows; ++row) {
                const int offset = harmonic_first_offset + harmonic_phase_stride * group + 2 * (row - 1);
                list.push_back({uint16_t(offset), names[size_t(group * harmonic_rows + row - 1)].c_str(),
                                nullptr});
            }
        return list;
    }();
    static const register_catalogue catalogue(rows.data(), int(rows.size()),
                                              list_shape{harmonic_rows, {harmonic_rows, harmonic_rows, harmonic_rows}});
    return catalogue;
}

const register_catalogue& long_energy_catalogue()
{
    static const register_catalogue catalogue(long_energy_rows, int(std::size(long_energy_rows)),
                                              list_shape{20, {20, 14}});
    return catalogue;
}
