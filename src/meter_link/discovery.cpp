// Device discovery on the search page: the two broadcasts, the datagrams that
// come back, the second-family step (Timer8) and the search time-out (Timer3).
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "network/search_replies.h"
#include "platform/event_gate.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

namespace {
constexpr int search_timeout_ms = 10000;
const QString limited_broadcast = QStringLiteral("255.255.255.255");
}  // namespace

void MainWindow::search_page_mode()
{
    if (!second_family) {
        second_search_armed = true;
        // Timer8 ticks from start-up: restarted, the first family has its whole
        // interval to answer before the second broadcast reopens the socket.
        Timer8->restart();
    }
    txtHost->setText("");
    normal_data->hide();
    mapped_data->hide();
    poll_harmonics = false;
    poll_long_energy = false;
    Timer1->setEnabled(false);
    mapped_value_count = 0;
    stop_watchdog();
    error_in_scan->hide();
    close_session_log();
    excel_address->setLocked(false);
    Timer2->setEnabled(false);
    close_tcp_link();
    // The link that could carry the echo of a network write is gone.
    network_write_pending = false;
    update->setEnabled(false);
    poll_step = 0;
    cmdConnect->setEnabled(true);
    if (!second_family)
        ListView2->clearItems();
    set_session_running(false);
    search_mode = true;
    send_query(0, 0);
    poll_reply_pending = false;
    holding_request = false;
    ip_address->hide();
    subnet_mask->hide();
    default_gateway->hide();
    password_check->hide();
}

void MainWindow::send_search_broadcast()
{
    const QByteArray request =
        second_family ? search_replies::second_family_request() : search_replies::first_family_request();
    sockMain->setRemoteHost(limited_broadcast);
    sockMain->setProtocol(SockMain::Udp);
    sockMain->setRemotePort(second_family ? search_replies::second_family_port
                                          : search_replies::first_family_port);
    if (!sockMain->sendData(request)) {
        if (search_reply_missing) {
            Form6->show();
            return;
        }
        Timer3->setEnabled(true);
        // A broadcast that keeps failing is given up.
        if (++broadcast_failures > broadcast_retry_limit) {
            cancel_broadcast_retry();
            broadcast_failures = 0;
            error_in_scan->setText("ERROR IN TRANSMISSION");
            error_in_scan->show();
            return;
        }
        schedule_broadcast_retry();
        return;
    }
    cancel_broadcast_retry();
    broadcast_failures = 0;
    Timer3->setInterval(search_timeout_ms);
    Timer3->setEnabled(!(page_shown() == page::search && second_search_armed));
}

void MainWindow::schedule_broadcast_retry()
{
    // One retry waits at a time: a broadcast that fails while one waits (the
    // page opened, then SEARCH DEVICES at once) is retried by that one.
    if (!broadcast_retry) {
        broadcast_retry = new QTimer(this);
        broadcast_retry->setSingleShot(true);
        broadcast_retry->setInterval(0);
        connect(broadcast_retry, &QTimer::timeout, this, [this] {
            // The retry runs the page mode again, never inside the handler that failed.
            EventGate::instance().deliver(broadcast_retry, [window = QPointer<MainWindow>(this)] {
                if (window && window->search_mode && window->page_shown() == page::search)
                    window->rerun_search_page();
            });
        });
    }
    EventGate::instance().discard(broadcast_retry);
    broadcast_retry->start();
}

void MainWindow::cancel_broadcast_retry()
{
    if (!broadcast_retry)
        return;
    broadcast_retry->stop();
    EventGate::instance().discard(broadcast_retry);
}

namespace {
// The row a datagram gives in the present state of the search, if any.
std::optional<search_replies::device_row> search_row(const QByteArray& datagram, const QString& sender,
                                                     bool second_family)
{
    return second_family ? search_replies::read_second_family_reply(datagram, sender)
                         : search_replies::read_first_family_reply(datagram, sender);
}
}  // namespace

void MainWindow::udp_intake()
{
    // A datagram that gives no row is dropped whole: it neither ends the
    // time-out nor hides the no-device dialog.
    if (!search_mode || found_device_count >= search_replies::max_rows_per_search)
        return;
    if (!search_row(sockMain->getData(), sockMain->remoteHostIP(), second_family))
        return;
    connection_established = false;
    Timer3->setEnabled(false);
    Form6->hide();
}

void MainWindow::search_reply_branch()
{
    if (!search_mode || sockMain->protocol() != SockMain::Udp
        || found_device_count >= search_replies::max_rows_per_search)
        return;
    const auto row = search_row(sockMain->getData(), sockMain->remoteHostIP(), second_family);
    if (!row)
        return;
    if (!second_family)
        search_reply_missing = false;
    const int position = ListView2->insertItem(found_device_count + 1, row->address);
    ListView2->setText(position, 1, row->host_name);
    if (row->mac_text)
        ListView2->setText(position, 2, *row->mac_text);
    ++found_device_count;
}

void MainWindow::Timer3_Timer()
{
    rollover_guard = false;
    Timer3->setEnabled(false);
    if (page_shown() == page::search && second_family && search_reply_missing)
        Form6->show();
}

void MainWindow::Timer8_Timer()
{
    if (!second_search_armed)
        return;
    second_family = true;
    second_search_armed = false;
    Timer8->setEnabled(false);
    rerun_search_page();
}
