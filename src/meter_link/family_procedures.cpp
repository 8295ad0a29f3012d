// The procedures of the chosen meter's family: its lists, its choice lists and
// its two register maps. A code that no meter of the table has (0 before the
// choice) has none of them.
#include "catalogue/register_catalogue.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"

namespace {
// Checks the code before family_of sees it. When this gives no family, each procedure below does
// nothing or returns its empty result.
std::optional<meter_family> chosen_family(int meter_code)
{
    if (!is_meter_code(meter_code))
        return std::nullopt;
    return family_of(meter_code);
}
}  // namespace

// Returns false, leaving the lists untouched, when no meter is chosen. DR62XX also fills the
// harmonics and long-energy lists.
bool MainWindow::load_family_lists()
{
    const std::optional<meter_family> family = chosen_family(meter_connected);
    if (!family)
        return false;
    switch (*family) {
    case meter_family::family_base: load_3x(); break;
    case meter_family::family_1: load_3x_1(); break;
    case meter_family::family_2: load_3x_2(); break;
    case meter_family::family_NewQM: load_3x_New_QM(); break;
    case meter_family::family_DR62XX:
        load_3x_DR62XX();
        load_Ind_Har();
        load_long_energy();
        break;
    }
    return true;
}

// The family_2 and DR62XX choice lists are filled in two calls. The first call clears all twenty
// drop-downs and fills the first half. The second fills the rest without clearing. So the order
// must stay: reversed, the second half would be left empty.
void MainWindow::load_family_choice_lists()
{
    const std::optional<meter_family> family = chosen_family(meter_connected);
    if (!family)
        return;
    switch (*family) {
    case meter_family::family_base: load_user_assignable_register(); break;
    case meter_family::family_1: load_user_assignable_register_1(); break;
    case meter_family::family_2:
        load_user_assignable_register_2();
        load_user_assignable_register_3();
        break;
    case meter_family::family_NewQM: load_user_assignable_register_NewQM(); break;
    case meter_family::family_DR62XX:
        load_user_assignable_register_DR62XX_1();
        load_user_assignable_register_DR62XX_2();
        break;
    }
}

// Gives 0 without a chosen meter. Otherwise it uses the family's index-to-offset map, read at the
// window's value_row and value_column. The base and NewQM results pass through uint8_t, the others
// through int16_t, before widening to int.
int MainWindow::register_address_of(int ua_index)
{
    const std::optional<meter_family> family = chosen_family(meter_connected);
    if (!family)
        return 0;
    switch (*family) {
    case meter_family::family_base: return get_3x_register_address(ua_index);
    case meter_family::family_1: return get_3x_register_address_1(ua_index);
    case meter_family::family_2: return get_3x_register_address_2(ua_index);
    case meter_family::family_NewQM: return get_3x_register_address_NewQM(ua_index);
    case meter_family::family_DR62XX: return get_3x_register_address_DRXX(ua_index);
    }
    return 0;
}

// nullopt stands for no chosen meter. This keeps that case apart from index 0, which a map can
// return.
std::optional<int> MainWindow::combo_address_of(int register_offset)
{
    const std::optional<meter_family> family = chosen_family(meter_connected);
    if (!family)
        return std::nullopt;
    switch (*family) {
    case meter_family::family_base: return get_3x_combo_address(register_offset);
    case meter_family::family_1: return get_3x_combo_address_1(register_offset);
    case meter_family::family_2: return get_3x_combo_address_2(register_offset);
    case meter_family::family_NewQM: return get_3x_combo_address_NewQM(register_offset);
    case meter_family::family_DR62XX: return get_3x_combo_address_DRXX(register_offset);
    }
    // Reached only if the family holds a value that none of the cases names.
    return std::nullopt;
}
