// Main-window procedures of the catalogues of family 2 (code 120) and the
// DR62XX family (codes 200, 220, 240), and of the DR62XX harmonics and energy
// lists. They only hand the family's catalogue to the shared list builder,
// choice-list fill and lookups.
#include "catalogue/register_catalogue.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"

#include <cstddef>

namespace {

// These two families fill the twenty drop-downs in two halves: Combo2..Combo11,
// then Combo12..Combo21.
constexpr size_t first_half_end = 10;

} // namespace

void MainWindow::load_3x_2()
{
    build_measurement_list(*ListView1, family_2_catalogue());
    poller().disable();
}

void MainWindow::load_3x_DR62XX()
{
    build_measurement_list(*ListView1, family_DR62XX_catalogue());
    poller().disable();
}

void MainWindow::load_Ind_Har()
{
    build_measurement_list(*ListView3, harmonics_catalogue());
    poller().disable();
}

void MainWindow::load_long_energy()
{
    build_measurement_list(*ListView4, long_energy_catalogue());
    poller().disable();
}

// First half: empties all twenty drop-downs, so that the second half, which
// clears nothing, leaves every one holding the list exactly once.
void MainWindow::load_user_assignable_register_2()
{
    for (DropDown* combo : Combo)
        combo->clearEntries();
    for (size_t k = 0; k < first_half_end; ++k)
        append_choice_list(*Combo[k], family_2_catalogue());
}

void MainWindow::load_user_assignable_register_3()
{
    for (size_t k = first_half_end; k < Combo.size(); ++k)
        append_choice_list(*Combo[k], family_2_catalogue());
}

void MainWindow::load_user_assignable_register_DR62XX_1()
{
    for (DropDown* combo : Combo)
        combo->clearEntries();
    for (size_t k = 0; k < first_half_end; ++k)
        append_choice_list(*Combo[k], family_DR62XX_catalogue());
}

void MainWindow::load_user_assignable_register_DR62XX_2()
{
    for (size_t k = first_half_end; k < Combo.size(); ++k)
        append_choice_list(*Combo[k], family_DR62XX_catalogue());
}

int16_t MainWindow::get_3x_register_address_2(int u1)
{
    return int16_t(map_index_to_offset(family_2_catalogue(), u1, value_row, value_column));
}

int16_t MainWindow::get_3x_combo_address_2(int u1)
{
    return int16_t(map_offset_to_index(family_2_catalogue(), u1, value_row, value_column));
}

int16_t MainWindow::get_3x_register_address_DRXX(int u1)
{
    return int16_t(map_index_to_offset(family_DR62XX_catalogue(), u1, value_row, value_column));
}

int16_t MainWindow::get_3x_combo_address_DRXX(int u1)
{
    return int16_t(map_offset_to_index(family_DR62XX_catalogue(), u1, value_row, value_column));
}
