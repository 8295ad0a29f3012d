// The Modbus/TCP reads, their send failures, and which request is in flight.
#include <QGroupBox>
#include <QPushButton>

#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "network/device_search.h"
#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"

namespace {
// The request kept in its frame field (bytes 0 to 11), as it is built: the
// transaction id is given to the copy that goes out.
template <std::size_t N>
void hold_request(std::array<uint8_t, N>& frame, const QByteArray& request)
{
    std::copy(request.begin(), request.end(), frame.begin());
}
}  // namespace

void MainWindow::send_query(int16_t passing_starting_address, uint8_t passing_length)
{
    // Every function-4 read built here is a step of a polling schedule.
    read_in_flight = device_search().search_mode() || poller().mapping_request() || holding_request
                         ? measurement_read::none
                         : measurement_read::schedule_step;
    if (device_search().search_mode()) {
        device_search().send_search_broadcast();
        return;
    }
    // A link closed to drop a late reply is opened again before the next read.
    ensure_tcp_link();

    QByteArray request;
    if (poller().mapping_request()) {
        request = modbus::mapping_read_request(meter_connected);
        hold_request(mapping_query_frame, request);
        length = 20;
        // Guarded like any read: a lost mapping read must not stall polling.
        Timer4->setEnabled(true);
    } else {
        const uint8_t function = holding_request ? modbus::read_holding_registers : modbus::read_input_registers;
        Timer4->setEnabled(true);
        const uint8_t low = uint8_t(passing_starting_address & 0xFF);
        const uint8_t high = rshft(int16_t(passing_starting_address & 0xFF00), 8);
        request = modbus::read_request(function, uint16_t((high << 8) | low), passing_length);
        hold_request(query_frame, request);
    }

    if (!send_frame(request)) {
        send_query_failed();
        return;
    }
    link_down = false;
}

void MainWindow::send_query_failed()
{
    const page shown = page_shown();
    const measurement_read lost = read_in_flight;
    // Half a frame went out: nothing can answer it. A failed mapping read is
    // over, so the next request is not taken for it.
    requests_in_flight.forget_all();
    poller().end_mapping_read();

    if (shown == page::measurements || shown == page::search) {
        reconnect_after_lost_request(lost);
        return;
    }

    enter_4x_value->setText("");
    Timer4->setEnabled(false);
    read_in_flight = measurement_read::none;
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    sockMain->close();
    connection_established = false;
    rerun_page_mode_once();
}

// A request that could not go out: the link is marked down, the values it
// would have brought are logged as lost, and the link is opened again for the
// next request. Nothing went out, so no watchdog waits for it; only the search
// page keeps its watchdog, which ends a network-block read or an update there.
void MainWindow::reconnect_after_lost_request(measurement_read lost)
{
    const page shown = page_shown();
    if (shown == page::measurements) {
        ipaddress_check_for_3x->show();
        ipaddress_check_for_3x->setText("        DEVICE DISCONNECTED");
    }
    if (shown != page::search)
        Timer4->setEnabled(false);
    link_down = true;
    Timer3->setEnabled(false);
    sockMain->close();
    timeout_flag = true;
    if (shown != page::search && lost_values_logged(lost))
        log_value();
    data_recieve = false;
    read_in_flight = measurement_read::none;
    if (lost == measurement_read::schedule_step)
        poller().skip_poll_step();
    connection_established = false;
    open_tcp_link();
}

// Rows of lost values belong to a session's measurements: the assignment
// read, the 4x reads and whatever is sent between sessions write none.
bool MainWindow::lost_values_logged(measurement_read lost) const
{
    return lost != measurement_read::none && connection_status && !log_book().logging_off();
}

// ---- the requests in flight ----------------------------------------------------

bool MainWindow::send_frame(QByteArray frame)
{
    const uint16_t transaction = requests_in_flight.stamp(frame);
    // The whole frame in one write: the gateway receives the same bytes in
    // the same order as byte by byte, without a write and an event-loop round
    // for each.
    if (!sockMain->sendData(frame)) {
        qCInfo(link_log, "request %u not sent: %s", unsigned(transaction), qPrintable(sockMain->lastError()));
        return false;
    }
    requests_in_flight.sent(frame);
    return true;
}

bool MainWindow::take_reply(const QByteArray& reply)
{
    const modbus::RequestTracker::verdict verdict = requests_in_flight.take(reply);
    if (verdict == modbus::RequestTracker::verdict::taken)
        return true;
    const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
    qCInfo(link_log, "reply dropped, transaction %u, function %u: %s", unsigned(header ? header->transaction : 0),
           unsigned(header ? header->function : 0), modbus::verdict_text(verdict));
    return false;
}

void MainWindow::abandon_request()
{
    requests_in_flight.forget_all();
    const measurement_read abandoned = outstanding_read();
    read_in_flight = measurement_read::none;
    if (!data_recieve)
        return;
    data_recieve = false;
    poller().end_mapping_read();
    if (abandoned == measurement_read::schedule_step)
        poller().skip_poll_step();
}

void MainWindow::end_outstanding_request()
{
    Timer4->setEnabled(false);
    if (request_outstanding())
        close_tcp_link();
}

void MainWindow::stop_watchdog()
{
    const bool guarding = Timer4->isEnabled();
    Timer4->setEnabled(false);
    if (guarding)
        end_outstanding_request();
}

void MainWindow::transaction_Change()
{
    stop_watchdog();
}
