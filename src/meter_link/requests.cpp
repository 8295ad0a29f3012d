// The Modbus/TCP reads and their send failures; the link object keeps the
// requests in flight.
#include <QGroupBox>
#include <QPushButton>

#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/device_search.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"

void MainWindow::send_query(int16_t passing_starting_address, uint8_t passing_length, int16_t decoded_words)
{
    // Every function-4 read built here is a step of a polling schedule.
    request_link().begin_read(device_search().search_mode() || poller().mapping_request() || holding_request
                                  ? RequestLink::measurement_read::none
                                  : RequestLink::measurement_read::schedule_step);
    if (device_search().search_mode()) {
        device_search().send_search_broadcast();
        return;
    }
    // A link closed to drop a late reply is opened again before the next read.
    ensure_tcp_link();

    QByteArray request;
    RequestLink::request_meta meta;
    if (poller().mapping_request()) {
        request = modbus::mapping_read_request(meter_connected);
        meta.value_words = 20;
        // Guarded like any read: a lost mapping read must not stall polling.
        Timer4->setEnabled(true);
    } else {
        const uint8_t function = holding_request ? modbus::read_holding_registers : modbus::read_input_registers;
        Timer4->setEnabled(true);
        const uint8_t low = uint8_t(passing_starting_address & 0xFF);
        const uint8_t high = rshft(int16_t(passing_starting_address & 0xFF00), 8);
        request = modbus::read_request(function, uint16_t((high << 8) | low), passing_length);
        meta.value_words = decoded_words >= 0 ? decoded_words : int16_t(passing_length);
        if (page_shown() == page::search)
            meta.owner = modbus::request_owner::network;
        else if (holding_request)
            meta.owner = modbus::request_owner::parameter_4x;
    }

    if (!request_link().send_read(std::move(request), meta))
        send_query_failed();
}

void MainWindow::send_query_failed()
{
    const page shown = page_shown();
    // Half a frame went out: nothing can answer it. A failed mapping read is
    // over, so the next request is not taken for it.
    const RequestLink::measurement_read lost = request_link().forget_unsent();
    poller().end_mapping_read();

    if (shown == page::measurements || shown == page::search) {
        request_link().reconnect_after_lost_request(lost);
        return;
    }

    enter_4x_value->setText("");
    request_link().stop_guarding();
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    request_link().drop_link();
    rerun_page_mode_once();
}

void MainWindow::ensure_tcp_link()
{
    request_link().ensure_tcp_link();
}
