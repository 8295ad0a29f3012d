// The main window's catalogue procedures for family_base, family_NewQM and
// family_1: list builders, choice-list fills and register maps, each a thin
// wrapper over the family's catalogue.
#include "catalogue/register_catalogue.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"

namespace {

// Empties all twenty drop-downs before any is refilled, so that every one ends
// with the family's list exactly once and nothing selected.
void fill_all_choice_lists(const std::array<DropDown*, 20>& combos, const register_catalogue& catalogue)
{
    for (DropDown* combo : combos)
        combo->clearEntries();
    for (DropDown* combo : combos)
        append_choice_list(*combo, catalogue);
}

} // namespace

// ---- measurement lists: polling waits for the next CONNECT after a build ----

void MainWindow::load_3x()
{
    build_measurement_list(*ListView1, family_base_catalogue());
    poller().disable();
}

void MainWindow::load_3x_New_QM()
{
    build_measurement_list(*ListView1, family_NewQM_catalogue());
    poller().disable();
}

void MainWindow::load_3x_1()
{
    build_measurement_list(*ListView1, family_1_catalogue());
    poller().disable();
}

// ---- user-assignable choice lists ----

void MainWindow::load_user_assignable_register()
{
    fill_all_choice_lists(Combo, family_base_catalogue());
}

void MainWindow::load_user_assignable_register_NewQM()
{
    fill_all_choice_lists(Combo, family_NewQM_catalogue());
}

void MainWindow::load_user_assignable_register_1()
{
    fill_all_choice_lists(Combo, family_1_catalogue());
}

// ---- register maps: every offset of these families fits the result type ----

uint8_t MainWindow::get_3x_register_address(int u1)
{
    return uint8_t(map_index_to_offset(family_base_catalogue(), u1, value_row, value_column));
}

uint8_t MainWindow::get_3x_combo_address(int u1)
{
    return uint8_t(map_offset_to_index(family_base_catalogue(), u1, value_row, value_column));
}

uint8_t MainWindow::get_3x_register_address_NewQM(int u1)
{
    return uint8_t(map_index_to_offset(family_NewQM_catalogue(), u1, value_row, value_column));
}

uint8_t MainWindow::get_3x_combo_address_NewQM(int u1)
{
    return uint8_t(map_offset_to_index(family_NewQM_catalogue(), u1, value_row, value_column));
}

int16_t MainWindow::get_3x_register_address_1(int u1)
{
    return int16_t(map_index_to_offset(family_1_catalogue(), u1, value_row, value_column));
}

int16_t MainWindow::get_3x_combo_address_1(int u1)
{
    return int16_t(map_offset_to_index(family_1_catalogue(), u1, value_row, value_column));
}
