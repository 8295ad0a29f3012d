// The polling tick: one read per tick of the polling kind chosen, never while
// a request is outstanding.
#include <QLabel>

#include "catalogue/register_catalogue.h"
#include "meter_link/main_window.h"
#include "meter_link/polling_schedules.h"
#include "modbus/modbus_frames.h"
#include "network/network_block.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "setup/parameter_4x_table.h"

namespace {
constexpr int poll_interval_ms = 150;
constexpr int mapped_interval_ms = 500;
constexpr int poll_watchdog_ms = 13000;
}  // namespace

void MainWindow::Timer1_Timer()
{
    if (poll_long_energy || poll_harmonics) {
        Timer1->setInterval(poll_interval_ms);
        if (!connection_status || !polling_enabled)
            return;
        ensure_tcp_link();
        if (data_recieve)
            return;
        data_recieve = true;
        if (poll_long_energy)
            auto_polling_long();
        else
            auto_polling_harm();
        arm_poll_watchdog();
        return;
    }

    if (poll_normal_data) {
        Timer1->setInterval(poll_interval_ms);
        if (connection_status && polling_enabled) {
            ensure_tcp_link();
            if (!data_recieve) {
                data_recieve = true;
                auto_polling();
                arm_poll_watchdog();
            }
        }
        if (network_block().protection_check_pending()) {
            Timer1->setEnabled(false);
            // The check only reads, whatever mode the 4x page was left in.
            write_4x_data = false;
            if (const std::optional<int> password = parameter_4x_password_index(meter_connected))
                parameter_4x().write_4x(QString::number(*password));
        }
        return;
    }

    ensure_tcp_link();
    Timer1->setInterval(mapped_interval_ms);
    if (data_recieve)
        return;
    data_recieve = true;
    mapping_request = false;
    send_mapped_data_read();
}

// Only while the step left a request outstanding: after an end step, or a
// failed send that ended the session, a watchdog would later write time-out
// rows for a request that was never sent.
void MainWindow::arm_poll_watchdog()
{
    if (!data_recieve)
        return;
    Timer4->setInterval(poll_watchdog_ms);
    Timer4->setEnabled(true);
}

void MainWindow::send_mapped_data_read()
{
    const uint16_t map_start = is_DR62XX_family(meter_connected) ? 0x0400 : 0x0200;
    const QByteArray request = modbus::read_request(modbus::read_input_registers, map_start, 40);
    std::copy(request.begin(), request.end(), mapped_query_frame.begin());
    length = 40;
    read_in_flight = measurement_read::mapped_data;
    Timer4->setInterval(poll_watchdog_ms);
    Timer4->setEnabled(true);
    if (!send_frame(request))
        mapped_read_failed();
}

void MainWindow::mapped_read_failed()
{
    requests_in_flight.forget_all();
    reconnect_after_lost_request(measurement_read::mapped_data);
}

void MainWindow::auto_polling()
{
    poll_reply_pending = true;
    if (const polling_schedule* schedule = measurement_schedule(meter_connected))
        run_schedule_step(*schedule);
}

void MainWindow::auto_polling_harm()
{
    poll_reply_pending = true;
    run_schedule_step(harmonics_schedule());
}

void MainWindow::auto_polling_long()
{
    poll_reply_pending = true;
    run_schedule_step(energy_schedule());
}

void MainWindow::run_schedule_step(const polling_schedule& schedule)
{
    // Past the end step (a schedule of another page left it there) the cycle
    // starts again; 0 stays "stopped".
    if (poll_step > schedule.end_step())
        poll_step = 1;
    if (const poll_block* block = schedule.block_at(poll_step)) {
        value_column = block->value_column;
        value_row = block->first_row;
        starting_address = int16_t(block->start_offset);
        length = block->register_count;
        send_query(starting_address, uint8_t(length));
        if (block->blink)
            blink();
    } else if (poll_step == schedule.end_step()) {
        blink();
        poll_step = 1;
        data_recieve = false;
    }
}

void MainWindow::blink()
{
    QPalette palette = Label3->palette();
    if (!blink_state && !link_down) {
        palette.setColor(QPalette::Window, QColor(255, 128, 0));
        blink_state = true;
    } else {
        palette.setColor(QPalette::Window, Qt::white);
        blink_state = false;
    }
    Label3->setPalette(palette);
}

uint8_t MainWindow::addone()
{
    if (byte_cursor < reply_byte_count)
        ++byte_cursor;
    else
        byte_cursor = 0;
    return byte_cursor;
}

void MainWindow::normal_data_Click()
{
    poll_normal_data = true;
    poll_harmonics = false;
    poll_long_energy = false;
    mapping_reply_pending = false;
    poll_step = 1;
    Timer1->setEnabled(true);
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
    mapping_reply_pending = true;
    poll_normal_data = false;
    ensure_tcp_link();
}
