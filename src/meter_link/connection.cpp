// CONNECT and DISCONNECT, the address check, the opening of the TCP link and
// the host and port boxes.
#include <QLabel>
#include <QGroupBox>
#include <QPushButton>

#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "network/network_block.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

namespace {
const QString not_numeric_warning = QStringLiteral("enter value in numeric only (0 to 9)");

bool is_decimal_number(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
}  // namespace

bool MainWindow::is_valid_address(const QString& host)
{
    const QStringList address_parts = host.split(QLatin1Char('.'));
    if (address_parts.size() != 4)
        return false;
    for (int split_index = 0; split_index < 4; ++split_index) {
        const QString& part = address_parts[split_index];
        if (!is_decimal_number(part))
            return false;
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok);
        if (!ok || value > 255)
            return false;
    }
    return true;
}

bool MainWindow::ipaddress_value_check()
{
    const QString host = txtHost->text();
    if (host.isEmpty()) {
        if (page_shown() == page::measurements) {
            ipaddress_check_for_3x->show();
            ipaddress_check_for_3x->setText("Enter IpAddress Before Connect");
            cmdConnect->setEnabled(false);
        }
        return false;
    }
    return is_valid_address(host);
}

int MainWindow::port_number() const
{
    const QString text = txtPort->text();
    if (!is_decimal_number(text))
        return 0;
    bool ok = false;
    const qulonglong port = text.toULongLong(&ok);
    return ok && port >= 1 && port <= 65535 ? int(port) : 0;
}

void MainWindow::cmdConnect_Click()
{
    const bool address_valid = ipaddress_value_check();
    ipaddress_check = address_valid ? 255 : 0;
    // The port box is checked like the address: a connect needs a port.
    const bool port_valid = port_number() != 0;
    if (!address_valid || !port_valid) {
        if (page_shown() != page::measurements)
            show_page(page::measurements);
        ipaddress_check_for_3x->show();
        ipaddress_check_for_3x->setText(address_valid ? "INVALID PORT" : "INVALID IPADDRESS");
        request_link().stop_watchdog();
        return;
    }

    Timer5->setEnabled(true);
    value_row = 1;
    value_column = 2;
    // A link that failed before the press, or waits out its pause, is opened
    // afresh: the session's first read must not meet the old failure. The
    // connect itself comes no sooner than the pause allows.
    if (sockMain->linkFailed() || sockMain->connectPaused())
        request_link().reopen_tcp_link();
    else
        ensure_tcp_link();
    network_block().cancel_protection_check();
    // A session runs on a polled page.
    if (!is_polled(page_shown()))
        show_page(page::measurements);
    ipaddress_check_for_3x->hide();
    excel_address->show();
    excel_label->show();
    log_book().connect_pressed();
    ipaddress_check_for_3x->hide();

    if (connection_status) {
        // DISCONNECT: nothing may time out after the end rows of the log.
        request_link().end_outstanding_request();
        log_book().session_ended();
        poller().stop_polling(0);
        set_session_running(false);
        poller().disable();
        return;
    }

    log_book().session_started();
    set_session_running(true);
    poller().start_session();
}

void MainWindow::set_session_running(bool running)
{
    connection_status = running;
    cmdConnect->setText(running ? QStringLiteral("DISCONNECT") : QStringLiteral("CONNECT"));
}

void MainWindow::txtHost_Change()
{
    Combo1->setEnabled(true);
    Frame2->setEnabled(true);
    Frame1->setEnabled(true);
    enter_4x_value->setText("");
    transaction->setText("");
    ipaddress_check_for_3x->hide();

    const bool empty = txtHost->text().isEmpty();
    if (!empty && connection_established)
        close_link_to_old_address();

    if (page_shown() == page::parameter_4x && empty) {
        transaction->setText("Enter IpAddress Before Connect");
        SEND->setEnabled(false);
        return;
    }

    if (page_shown() == page::measurements) {
        ipaddress_check_for_3x->hide();
        log_book().session_interrupted();
        poller().stop_polling(1);
        set_session_running(false);
        poller().disable();
        request_link().close_tcp_link();
    }
    SEND->setEnabled(true);
    cmdConnect->setEnabled(true);
}

void MainWindow::txtPort_Change()
{
    if (!txtPort->text().isEmpty() && connection_established)
        close_link_to_old_address();
}

// An update's request given up with the link keeps its watchdog: the search
// page's time-out then ends the update, tells the operator and frees the
// page, which the update left locked.
void MainWindow::close_link_to_old_address()
{
    if (page_shown() == page::search && network_block().update_request_pending())
        request_link().close_tcp_link_under_watchdog();
    else
        request_link().close_tcp_link();
}

void MainWindow::txtHost_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 8 || KeyAscii == 46 || (KeyAscii >= 48 && KeyAscii <= 57))
        return;
    KeyAscii = 0;
    transaction->setText(not_numeric_warning);
}

void MainWindow::txtPort_KeyPress(int& KeyAscii)
{
    if (KeyAscii == 8 || (KeyAscii >= 48 && KeyAscii <= 57))
        return;
    KeyAscii = 0;
    transaction->setText(not_numeric_warning);
}
