// The window's side of polling: Timer1 ticks into the poller, the mapped-data
// button chooses its kind after the address check; the protection check of an
// update waits for a normal-data tick.
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/network_block.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "setup/parameter_4x_page.h"
#include "setup/parameter_4x_table.h"

void MainWindow::Timer1_Timer()
{
    if (poller().tick() != Poller::tick_kind::normal_data)
        return;
    if (network_block().protection_check_pending()) {
        Timer1->setEnabled(false);
        // The check only reads, whatever mode the 4x page was left in.
        write_4x_data = false;
        if (const std::optional<int> password = parameter_4x_password_index(meter_connected))
            parameter_4x().write_4x(QString::number(*password));
    }
}

void MainWindow::mapped_data_Click()
{
    ipaddress_check = ipaddress_value_check() ? 255 : 0;
    const bool host_empty = txtHost->text().isEmpty();
    if (!host_empty && ipaddress_check == 0) {
        message_box::show("INVALID IPADDRESS ", "Read Only (3x) Register");
        return;
    }
    if (host_empty)
        return;
    request_link().end_measurement_read();
    poller().choose_mapped_data();
    ensure_tcp_link();
}
