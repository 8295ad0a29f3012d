// The one receive path: every reply passes the same guarded steps, in this
// order; the flags that the senders set decide which steps act on it.
#include <QGroupBox>
#include <QPushButton>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>

#include "catalogue/register_catalogue.h"
#include "meter_link/float_reading.h"
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "setup/user_assignable_page.h"

namespace {
constexpr uint8_t exception_flag = 128;

// Rows of the 3x list of a meter code; 0 for a code without a list.
int measurement_rows(int meter_code)
{
    const std::optional<meter_family> family = family_of(meter_code);
    return family ? catalogue_of(*family).row_count() : 0;
}
}  // namespace

QString MainWindow::value_cell_text(double value)
{
    return ::value_cell_text(value);
}

void MainWindow::sockMain_DataArrival(int bytesTotal)
{
    const QByteArray reply = sockMain->getData();
    // A datagram is a discovery reply and nothing else: the later steps would
    // act on the receive buffer of an earlier TCP reply. Datagrams carry no
    // transaction id.
    if (sockMain->protocol() == SockMain::Udp) {
        stop_reply_watchdog();
        take_datagram();
        return;
    }
    modbus::request_record answered;
    if (!accept_reply(reply, answered))
        return;
    // What waits its turn goes out once the steps below have run: they may
    // give it up (a start count's second value-1 request once the first
    // has its echo).
    const auto send_waiting = qScopeGuard([this] { request_link().send_waiting(); });
    // The answer to a request with a deadline of its own (a set-up request
    // whose page has moved on, a limit read, a start-count write's request)
    // is its owner's alone: taken before any step of another request, it
    // changes neither the watchdog, nor the receive buffer, nor the poll.
    if (answered.guard == modbus::request_guard::own_deadline) {
        request_link().answer_taken_apart();
        answer_apart(answered, reply);
        return;
    }
    // One reply, one report of its exception, whichever steps look at it.
    exception_told_ = false;
    // What the steps decode is what this reply's own request asked for.
    length = answered.value_words;
    stop_reply_watchdog();
    take_into_buffer(reply, bytesTotal);
    const uint8_t function = receive_buffer[7];
    start_value_cursor();
    point_at_first_cell();
    advance_poll_step();
    route_search_and_block(function);
    // Only the answer to the mapped-data read fills the mapped values.
    decode_values(function, answered.owner == modbus::request_owner::measurements
                                && answered.purpose == uint8_t(RequestLink::measurement_read::mapped_data));
    // The set-up pages take the replies of their own multi-step writes and
    // reads themselves, in place of the holding-request step and the
    // user-assignable exception step.
    const bool setup_reply =
        answered.owner == modbus::request_owner::user_assignable && user_assignable().take_reply(reply);
    if (!setup_reply)
        finish_holding_request(function);
    report_poll_status(function);
    carry_network_update(function, reply);
    show_mapped_data();
    if (!setup_reply)
        report_user_assignable_exception(function);
}

bool MainWindow::accept_reply(const QByteArray& reply, modbus::request_record& answered)
{
    // A reply that answers no request in flight (one sent twice, a late one,
    // a stray one, one to a request its sender has given up) is dropped
    // whole: nothing of it reaches any cell.
    return request_link().take_reply(reply, answered);
}

void MainWindow::answer_apart(const modbus::request_record& answered, const QByteArray& reply)
{
    switch (answered.owner) {
    case modbus::request_owner::parameter_4x: parameter_4x().take_answer(answered, reply); break;
    case modbus::request_owner::user_assignable: user_assignable().answer_apart(reply); break;
    case modbus::request_owner::measurements:
    case modbus::request_owner::network: break;
    }
}

void MainWindow::requests_ended(const std::vector<modbus::request_record>& ended, modbus::request_end how)
{
    std::vector<modbus::request_record> page_4x;
    bool assignment_write = false;
    for (const modbus::request_record& record : ended) {
        if (record.owner == modbus::request_owner::parameter_4x)
            page_4x.push_back(record);
        else if (record.owner == modbus::request_owner::user_assignable)
            assignment_write = true;
    }
    if (!page_4x.empty())
        parameter_4x().requests_ended(page_4x, how);
    if (assignment_write)
        user_assignable().write_ended_unanswered();
}

void MainWindow::stop_reply_watchdog()
{
    request_link().reply_arrived();
}

void MainWindow::take_datagram()
{
    device_search().udp_intake();
    if (device_search().search_mode())
        device_search().search_reply_branch();
}

void MainWindow::take_into_buffer(const QByteArray& reply, int bytesTotal)
{
    const int bytes = std::min<int>(bytesTotal, int(reply.size()));
    if (bytes > 0)
        data_recieve = false;
    // Bytes past the buffer's end are dropped.
    const int kept = std::clamp(int(receive_buffer.size()) - receive_index, 0, std::max(bytes, 0));
    if (kept > 0)
        std::memcpy(receive_buffer.data() + receive_index, reply.constData(), std::size_t(kept));
    receive_index = 0;
}

void MainWindow::start_value_cursor()
{
    reply_byte_count = uint8_t(2 * length);
    byte_cursor = 0;
}

// The cell of the first value of the step that this reply answers.
void MainWindow::point_at_first_cell()
{
    poller().first_cell_of_reply();
}

void MainWindow::advance_poll_step()
{
    poller().advance_on_reply();
}

// Discovery and the network block.
void MainWindow::route_search_and_block(uint8_t function)
{
    if (device_search().search_mode()) {
        device_search().search_reply_branch();
    } else if (function < exception_flag) {
        network_block().block_reply();
    }
}

void MainWindow::decode_values(uint8_t function, bool mapped_read_answered)
{
    if (function < exception_flag) {
        // The same for every value of the reply.
        const int list_3x_rows = measurement_rows(meter_connected);
        const LogBook::ReplyValues logged_together(log_book());
        poller().start_assignment_intake();
        while (length > 0) {
            if (poller().reading_assignment()) {
                poller().assignment_read_back();
            } else {
                const uint8_t p1 = addone();
                const uint8_t p2 = addone();
                const uint8_t p3 = addone();
                const uint8_t p4 = addone();
                auto at = [this](int position) {
                    const std::size_t index = std::size_t(position + 8);
                    return index < receive_buffer.size() ? receive_buffer[index] : uint8_t(0);
                };
                if (poller().poll_long_energy()) {
                    last_long_value = Longtostring(at(p1), at(p2), at(p3), at(p4));
                } else {
                    last_value = read_float_register(at(p1), at(p2), at(p3), at(p4), last_value_text);
                }
                place_value(list_3x_rows, mapped_read_answered);
            }
            if (holding_request)
                holding_reply_value();
            length = int16_t(std::max(0, length - 2));
        }
        poller().end_mapping_read();
    } else if (function > exception_flag && poller().mapping_request()) {
        poller().mapping_read_refused();
    }
}

// A reply the set-up pages do not wait for ends their wait and is handled
// here like any other, so that it is reported and no flag stays set.
void MainWindow::finish_holding_request(uint8_t function)
{
    if (!holding_request)
        return;
    if (function < exception_flag) {
        transaction->setText("Successful transaction");
        holding_request = false;
        if (network_block().take_restart_search()) {
            Timer2->setInterval(150);
            Timer2->setEnabled(true);
        }
    } else if (function > exception_flag) {
        if (!exception_told_)
            show_exception_response();
        // A refused write restarts no search, and no echo of it is awaited.
        network_block().take_restart_search();
        network_block().forget_write();
    }
    holding_request = false;
}

void MainWindow::report_poll_status(uint8_t function)
{
    if (!poller().poll_reply_pending())
        return;
    if (function <= exception_flag) {
        ipaddress_check_for_3x->hide();
        // Most replies find it empty already: it is not written again.
        if (!ipaddress_check_for_3x->text().isEmpty())
            ipaddress_check_for_3x->setText("");
    } else {
        ipaddress_check_for_3x->show();
        if (!exception_told_)
            show_exception_response();
    }
    poller().expect_poll_reply(false);
}

// The steps of a network update: the Password parameter read, the answer to
// the password write, the echo of the network write.
void MainWindow::carry_network_update(uint8_t function, const QByteArray& reply)
{
    network_block().protection_check_reply(last_value);
    network_block().password_reply(function);
    network_block().network_write_echo(reply);
}

void MainWindow::show_mapped_data()
{
    if (poller().mapped_values_complete())
        poller().mapped_data_display();
}

void MainWindow::report_user_assignable_exception(uint8_t function)
{
    if (page_shown() == page::user_assignable && function > exception_flag && !exception_told_)
        show_exception_response();
}

void MainWindow::place_value(int list_3x_rows, bool mapped_read_answered)
{
    const Poller& polling = poller();
    if (polling.poll_reply_pending() && polling.poll_normal_data())
        place_in_list(*ListView1, last_value_text, last_value, list_3x_rows);
    else if (polling.poll_harmonics())
        place_in_list(*ListView3, last_value_text, last_value, harmonics_catalogue().row_count());
    else if (polling.poll_long_energy())
        place_in_list(*ListView4, QString::number(last_long_value), last_long_value,
                      long_energy_catalogue().row_count());
    else if (mapped_read_answered)
        poller().store_mapped_value(last_value);
}

void MainWindow::place_in_list(ReportList& list, const QString& text, double number, int row_limit)
{
    const bool written = list.setText(value_row, value_column, text);
    if (!log_book().logging_off()) {
        if (written)
            log_written_value(list, number);
        else
            log_value();
    }
    if (value_row < row_limit)
        ++value_row;
}

void MainWindow::holding_reply_value()
{
    poller().forget_mapped_values();
    parameter_4x().value_read(last_value, last_value_text);
}
