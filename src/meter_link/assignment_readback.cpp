// The read-back of the user-assignable assignment: two slots per pass of the
// receive handler's value loop. Between CONNECT and DISCONNECT it starts polling.
#include <QPushButton>

#include "meter_link/main_window.h"
#include "platform/interval_timer.h"
#include "setup/user_assignable_page.h"

void MainWindow::assignment_read_back()
{
    for (int slot = 0; slot < 2 && mapping_index < 20; ++slot) {
        const int word = receive_buffer[std::size_t(mapping_byte_offset + 9)] * 256
                         + receive_buffer[std::size_t(mapping_byte_offset + 10)];
        mapped_addresses[mapping_index] = uint16_t(word);
        if (user_assignable().assign_combos_from_mapping()) {
            // The whole word goes to the map: one that is no offset of the
            // family selects index 0, as any offset without an entry does.
            if (const std::optional<int> index = combo_address_of(word))
                combo_value = uint8_t(*index);
            user_assignable().combo_assignement(mapping_index);
        }
        mapping_byte_offset = uint8_t(mapping_byte_offset + 2);
        ++mapping_index;
    }
    if (session_running())
        Timer1->setEnabled(true);
}
