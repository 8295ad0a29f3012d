// The Modbus/TCP reads, their send failures, and which request is in flight.
#include <QGroupBox>
#include <QPushButton>

#include "meter_link/main_window.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"

namespace {
constexpr int request_bytes = 12;

// Start register of the user-assignable map: 9500 on the DR62XX meters, else 512.
constexpr uint8_t mapping_start_high(int meter_code)
{
    return meter_code == 200 || meter_code == 220 || meter_code == 240 ? 0x25 : 0x02;
}
constexpr uint8_t mapping_start_low(int meter_code)
{
    return meter_code == 200 || meter_code == 220 || meter_code == 240 ? 0x1C : 0x00;
}
}  // namespace

void MainWindow::send_query(int16_t passing_starting_address, uint8_t passing_length)
{
    if (search_mode) {
        send_search_broadcast();
        return;
    }
    // A link closed to drop a late reply is opened again before the next read.
    ensure_tcp_link();

    std::array<uint8_t, 19>* frame = nullptr;
    if (mapping_request) {
        mapping_query_frame = {0, 0, 0, 0, 0, 6, 1, 3, mapping_start_high(meter_connected),
                               mapping_start_low(meter_connected), 0, 20};
        length = 20;
        frame = &mapping_query_frame;
        // Guarded like any read: a lost mapping read must not stall polling.
        Timer4->setEnabled(true);
    } else {
        for (int i = 0; i < 5; ++i)
            query_frame[std::size_t(i)] = 0;
        query_frame[5] = 6;
        query_frame[6] = 1;
        query_frame[7] = holding_request ? 3 : 4;
        Timer4->setEnabled(true);
        const uint8_t low = uint8_t(passing_starting_address & 0xFF);
        const uint8_t high = rshft(int16_t(passing_starting_address & 0xFF00), 8);
        query_frame[8] = high;
        query_frame[9] = low;
        query_frame[10] = 0;
        query_frame[11] = passing_length;
        frame = &query_frame;
    }

    for (int i = 0; i < request_bytes; ++i) {
        if (!sockMain->sendData(QByteArray(1, char((*frame)[std::size_t(i)])))) {
            send_query_failed();
            return;
        }
    }
    link_down = false;
}

void MainWindow::send_query_failed()
{
    const int page = SSTab1->currentPage();
    // Half a frame went out: nothing can answer it. A failed mapping read is
    // over, so the next request is not taken for it.
    last_request.open = false;
    mapping_request = false;

    if (page == 1 || page == 2) {
        reconnect_after_lost_request(page == 1, true);
        return;
    }

    enter_4x_value->setText("");
    Timer4->setEnabled(false);
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    sockMain->close();
    connection_established = false;
    // The page mode connects again but sends nothing itself; a failure met
    // while it is being re-run does not start another re-run.
    if (page_mode_retries > 0)
        return;
    ++page_mode_retries;
    SSTab1_Click(SSTab1->currentPage());
    --page_mode_retries;
}

// A request that could not go out on a polled page: the link is marked down,
// the values it would have brought are logged as lost, and the link is opened
// again for the next request.
void MainWindow::reconnect_after_lost_request(bool log_lost_values, bool skip_step)
{
    if (SSTab1->currentPage() == 1) {
        ipaddress_check_for_3x->show();
        ipaddress_check_for_3x->setText("        DEVICE DISCONNECTED");
    }
    link_down = true;
    Timer3->setEnabled(false);
    sockMain->close();
    timeout_flag = true;
    if (log_lost_values && !logging_off)
        excel_log_parameter();
    data_recieve = false;
    if (skip_step)
        skip_poll_step();
    connection_established = false;
    open_tcp_link();
}

void MainWindow::skip_poll_step()
{
    if (poll_step < 255)
        ++poll_step;
}

// ---- the request in flight ----------------------------------------------------

void MainWindow::sockMain_FrameSent(const QByteArray& frame)
{
    if (frame.size() < 8)
        return;
    last_request.open = true;
    last_request.function = uint8_t(frame[7]);
    last_request.register_count =
        frame.size() >= request_bytes ? uint16_t((uint8_t(frame[10]) << 8) | uint8_t(frame[11])) : 0;
}

bool MainWindow::reply_answers_last_request(const QByteArray& reply) const
{
    if (!last_request.open || reply.size() < 9)
        return false;
    const uint8_t function = uint8_t(reply[7]);
    if (function == uint8_t(last_request.function | 0x80))
        return true;  // an exception to it
    if (function != last_request.function)
        return false;
    if (function == 3 || function == 4) {
        const int byte_count = uint8_t(reply[8]);
        return byte_count == 2 * last_request.register_count && reply.size() >= 9 + byte_count;
    }
    if (function == 16)
        return reply.size() >= 12;  // the echo of start register and count
    return true;
}

void MainWindow::abandon_request()
{
    last_request.open = false;
    if (!data_recieve)
        return;
    data_recieve = false;
    if (mapping_request)
        mapping_request = false;
    else
        skip_poll_step();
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
