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
#include "setup/user_assignable_page.h"

void MainWindow::connect_link_events()
{
    request_link_ = std::make_unique<RequestLink>(RequestLink::Wiring{
        .sockMain = *sockMain,
        .Timer3 = *Timer3,
        .Timer4 = *Timer4,
        .data_recieve = data_recieve,
        .connection_established = connection_established,
        .connection_status = connection_status,
        .page_shown = [this] { return page_shown(); },
        .remote_host = [this] { return is_valid_address(txtHost->text()) ? txtHost->text() : QString(); },
        .remote_port = [this] { return port_number(); },
        .show_disconnected =
            [this] {
                ipaddress_check_for_3x->show();
                ipaddress_check_for_3x->setText("        DEVICE DISCONNECTED");
            },
        .end_mapping_read = [this] { poller().end_mapping_read(); },
        .skip_poll_step = [this] { poller().skip_poll_step(); },
        .logging_on = [this] { return !log_book().logging_off(); },
        .log_value = [this] { log_value(); },
    });
    RequestLink& link = *request_link_;

    poller_ = std::make_unique<Poller>(Poller::Wiring{
        .Timer1 = *Timer1,
        .Timer4 = *Timer4,
        .Timer5 = *Timer5,
        .ListView1 = *ListView1,
        .data_recieve = data_recieve,
        .length = length,
        .starting_address = starting_address,
        .value_row = value_row,
        .value_column = value_column,
        .combo_value = combo_value,
        .meter_connected = meter_connected,
        .connection_status = connection_status,
        .link_down = link.link_down(),
        .receive_buffer = receive_buffer,
        .show_activity =
            [this](bool lit) {
                QPalette palette = Label3->palette();
                palette.setColor(QPalette::Window, lit ? QColor(255, 128, 0) : QColor(Qt::white));
                Label3->setPalette(palette);
            },
        .polled_page_shown = [this] { return is_polled(page_shown()); },
        .ensure_tcp_link = [this] { ensure_tcp_link(); },
        .send_query = [this](int16_t start, uint8_t count) { send_query(start, count); },
        .send_mapped_read = [&link](QByteArray frame) { return link.send_mapped_read(std::move(frame)); },
        .mapped_read_failed = [&link] { link.mapped_read_failed(); },
        .register_address_of = [this](int ua_index) { return register_address_of(ua_index); },
        .combo_address_of = [this](int register_offset) { return combo_address_of(register_offset); },
        .assign_combos_from_mapping = [this] { return user_assignable().assign_combos_from_mapping(); },
        .combo_assignement = [this](uint8_t slot) { user_assignable().combo_assignement(slot); },
        .logging_on = [this] { return !log_book().logging_off(); },
        .log_value = [this] { log_value(); },
    });

    connect(cmdConnect, &QPushButton::clicked, this, &MainWindow::cmdConnect_Click);
    connect(txtPort, &TextBox::Change, this, &MainWindow::txtPort_Change);
    txtHost->keyPress = [this](int& key) { txtHost_KeyPress(key); };
    txtPort->keyPress = [this](int& key) { txtPort_KeyPress(key); };
    connect(Timer1, &IntervalTimer::Timer, this, &MainWindow::Timer1_Timer);
    connect(Timer2, &IntervalTimer::Timer, this, &MainWindow::Timer2_Timer);
    connect(Timer4, &IntervalTimer::Timer, this, &MainWindow::Timer4_Timer);
    Poller& polling = *poller_;
    connect(Timer5, &IntervalTimer::Timer, this, [&polling] { polling.assignment_tick(); });
    connect(sockMain, &SockMain::dataArrival, this, &MainWindow::sockMain_DataArrival);
    connect(sockMain, &SockMain::framingError, this, &MainWindow::sockMain_FramingError);
    connect(sockMain, &SockMain::linkLost, this, &MainWindow::sockMain_LinkLost);
}
