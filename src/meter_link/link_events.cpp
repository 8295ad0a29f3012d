// Wires the link to the window: the request link and the poller get the
// controls, public variables and window procedures they use; the socket's and
// timers' events.
#include <QLabel>
#include <QPushButton>

#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "setup/user_assignable_page.h"

namespace {
// Builds the request link's wiring from the window: references to the socket, Timer3, Timer4 and
// the window's shared flags, plus callbacks that read or act on the window when the link calls
// them. Every lambda captures the window by reference, so the window must outlive the link built
// from it.
RequestLink::Wiring request_link_wiring(MainWindow& w)
{
    // remote_host hands the link an empty string, not the typed text, whenever the host box's text
    // fails is_valid_address.
    return {
        .sockMain = *w.sockMain,
        .Timer3 = *w.Timer3,
        .Timer4 = *w.Timer4,
        .data_recieve = w.data_recieve,
        .connection_established = w.connection_established,
        .connection_status = w.connection_status,
        .page_shown = [&w] { return w.page_shown(); },
        .remote_host =
            [&w] { return MainWindow::is_valid_address(w.txtHost->text()) ? w.txtHost->text() : QString(); },
        .remote_port = [&w] { return w.port_number(); },
        .show_disconnected =
            [&w] {
                // The box starts hidden with its place kept, so showing it puts the message above
                // the list without moving the list.
                w.ipaddress_check_for_3x->show();
                w.ipaddress_check_for_3x->setText("        DEVICE DISCONNECTED");
            },
        .give_up_mapping_read = [&w] { w.poller().give_up_mapping_read(); },
        .skip_poll_step = [&w] { w.poller().skip_poll_step(); },
        .logging_on = [&w] { return !w.log_book().logging_off(); },
        .log_lost_values =
            [&w](RequestLink::measurement_read lost, int16_t words) {
                // A lost mapped-data read is reported to the poller. Any other lost read is logged
                // through log_value with the word count the link passes.
                if (lost == RequestLink::measurement_read::mapped_data) {
                    w.poller().log_mapped_values_lost();
                } else {
                    // length is set first because the log book holds a reference to this field and
                    // reads it when log_value runs.
                    w.length = words;
                    w.log_value();
                }
            },
        .requests_ended = [&w](const std::vector<modbus::request_record>& ended,
                               modbus::request_end how) { w.requests_ended(ended, how); },
        .timer_owner = w,
    };
}

// Builds the poller's wiring. It shares the window's timers, list and polling fields, and routes
// mapped reads and their failure through the request link. The request link must therefore already
// exist and outlive the poller.
Poller::Wiring poller_wiring(MainWindow& w, RequestLink& link)
{
    return {
        .Timer1 = *w.Timer1,
        .Timer4 = *w.Timer4,
        .Timer5 = *w.Timer5,
        .ListView1 = *w.ListView1,
        .data_recieve = w.data_recieve,
        .length = w.length,
        .starting_address = w.starting_address,
        .value_row = w.value_row,
        .value_column = w.value_column,
        .combo_value = w.combo_value,
        .meter_connected = w.meter_connected,
        .connection_status = w.connection_status,
        .link_down = link.link_down(),
        .receive_buffer = w.receive_buffer,
        .show_activity = [&w](bool lit) { w.Label3->setBackColor(lit ? QColor(255, 128, 0) : QColor(Qt::white)); },
        .polled_page_shown = [&w] { return is_polled(w.page_shown()); },
        .ensure_tcp_link = [&w] { w.ensure_tcp_link(); },
        .send_query = [&w](int16_t start, uint8_t count) { w.send_query(start, count); },
        .send_mapped_read = [&link](QByteArray frame) { return link.send_mapped_read(std::move(frame)); },
        .mapped_read_failed = [&link] { link.mapped_read_failed(); },
        .register_address_of = [&w](int ua_index) { return w.register_address_of(ua_index); },
        .combo_address_of = [&w](int register_offset) { return w.combo_address_of(register_offset); },
        .assign_combos_from_mapping = [&w] { return w.user_assignable().assign_combos_from_mapping(); },
        .combo_assignement = [&w](uint8_t slot) { w.user_assignable().combo_assignement(slot); },
        .logging_on = [&w] { return !w.log_book().logging_off(); },
        .log_value = [&w] { w.log_value(); },
    };
}
}  // namespace

// Creates the request link before the poller, because the poller's wiring refers to the link. The
// handlers connected below use both, so this must run before any control, timer or socket event
// can arrive.
void MainWindow::connect_link_events()
{
    request_link_ = std::make_unique<RequestLink>(request_link_wiring(*this));
    poller_ = std::make_unique<Poller>(poller_wiring(*this, *request_link_));

    Poller& polling = *poller_;
    // The lambda captures the poller by reference. It is valid only while poller_ is not replaced.
    connect(normal_data, &OptionButton::Click, this, [this, &polling] {
        // The link's measurement read ends before the poller's state changes to normal data.
        request_link().end_measurement_read();
        // The assignment read awaited belongs to the mapped cycle left: given
        // up with it, as its mapped-data read would be.
        if (polling.mapping_request() && data_recieve)
            request_link().end_outstanding_request();
        polling.choose_normal_data();
    });
    connect(cmdConnect, &QPushButton::clicked, this, &MainWindow::cmdConnect_Click);
    connect(txtPort, &TextBox::Change, this, &MainWindow::txtPort_Change);
    // The key is passed by reference, so each handler can change it before the box uses it.
    txtHost->keyPress = [this](int& key) { txtHost_KeyPress(key); };
    txtPort->keyPress = [this](int& key) { txtPort_KeyPress(key); };
    connect(Timer1, &IntervalTimer::Timer, this, &MainWindow::Timer1_Timer);
    connect(Timer2, &IntervalTimer::Timer, this, &MainWindow::Timer2_Timer);
    connect(Timer4, &IntervalTimer::Timer, this, &MainWindow::Timer4_Timer);
    // Timer5 drives the poller's assignment step directly, with no window handler in between.
    connect(Timer5, &IntervalTimer::Timer, this, [&polling] { polling.assignment_tick(); });
    // Arrival, framing errors and loss on the socket each go to their own window handler.
    connect(sockMain, &SockMain::dataArrival, this, &MainWindow::sockMain_DataArrival);
    connect(sockMain, &SockMain::framingError, this, &MainWindow::sockMain_FramingError);
    connect(sockMain, &SockMain::linkLost, this, &MainWindow::sockMain_LinkLost);
}
