// The display of the twenty mapped values in the 3x list: "-" in every value
// cell up to the last named entry, the value in the cell of each assigned one.
#include "catalogue/register_catalogue.h"
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "platform/interval_timer.h"


void MainWindow::mapped_data_display()
{
    list_row = 0;
    list_column = 2;
    parameter_index = 0;

    if (is_meter_code(meter_connected)) {
        const register_catalogue& catalogue = catalogue_of(*family_of(meter_connected));
        const int named_entries = int(catalogue.choice_list().size());
        const int rows = catalogue.row_count();
        for (int index = 0; index < named_entries; ++index) {
            parameter_index = uint8_t(index);
            const catalogue_entry& entry = *catalogue.choice_list()[std::size_t(index)];
            // "-" from the cell after the previous named entry up to this one.
            while (list_column <= 10 && !(list_row == entry.entry_row && list_column == entry.entry_column)) {
                if (list_row < rows) {
                    ++list_row;
                } else {
                    list_row = 1;
                    list_column = uint8_t(list_column + 4);
                }
                ListView1->setText(list_row, list_column, "-");
            }
            parameter_address = int16_t(register_address_of(index));
            for (int slot = 0; slot < 20; ++slot) {
                if (mapped_addresses[std::size_t(slot)] == uint16_t(parameter_address)) {
                    ListView1->setText(value_row, value_column, value_cell_text(mapped_values[std::size_t(slot)]));
                    break;
                }
            }
            // A mapped read sent between sessions is shown, not logged.
            if (!log_book().logging_off() && connection_status)
                log_value();
        }
    }

    parameter_index = 0;
    mapped_value_count = 0;
    Timer1->setEnabled(false);
    Timer5->setEnabled(true);
}
