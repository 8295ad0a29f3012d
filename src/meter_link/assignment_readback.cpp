// The read-back of the user-assignable assignment: two slots per pass of the
// receive handler's value loop. Between CONNECT and DISCONNECT it starts polling.
#include <QPushButton>

#include "meter_link/main_window.h"
#include "platform/interval_timer.h"

void MainWindow::assignment_read_back()
{
    for (int slot = 0; slot < 2 && mapping_index < 20; ++slot) {
        const int word = receive_buffer[std::size_t(mapping_byte_offset + 9)] * 256
                         + receive_buffer[std::size_t(mapping_byte_offset + 10)];
        mapped_addresses[mapping_index] = uint16_t(word);
        if (assign_combos_from_mapping) {
            // The whole word goes to the map: one that is no offset of the
            // family selects index 0, as any offset without an entry does.
            switch (meter_connected) {
            case 40:
            case 80: combo_value = get_3x_combo_address(word); break;
            case 100: combo_value = uint8_t(get_3x_combo_address_1(word)); break;
            case 120: combo_value = uint8_t(get_3x_combo_address_2(word)); break;
            case 140:
            case 180: combo_value = get_3x_combo_address_NewQM(word); break;
            case 200:
            case 220:
            case 240: combo_value = uint8_t(get_3x_combo_address_DRXX(word)); break;
            default: break;
            }
            combo_assignement(mapping_index);
        }
        mapping_byte_offset = uint8_t(mapping_byte_offset + 2);
        ++mapping_index;
    }
    if (session_running())
        Timer1->setEnabled(true);
}
