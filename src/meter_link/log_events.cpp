// Wires the log book to the window: the controls it writes, the reply's value
// cursor, the poll step and the path box's edits.
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"

// Builds the log book with references to the window's controls, timers and shared fields. Its
// callbacks reach the poller and request link only when called. connect_events runs
// connect_link_events before this, so both exist by then.
void MainWindow::connect_log_events()
{
    log_book_ = std::make_unique<LogBook>(LogBook::Wiring{
        .owner = *this,
        .ListView1 = *ListView1,
        .ListView3 = *ListView3,
        .ListView4 = *ListView4,
        .excel_address = *excel_address,
        .ipaddress_check_for_3x = *ipaddress_check_for_3x,
        .log_not_saved = *log_not_saved,
        .txtHost = *txtHost,
        .txtPort = *txtPort,
        .Timer1 = *Timer1,
        .Timer2 = *Timer2,
        .Timer3 = *Timer3,
        .meter_connected = meter_connected,
        .connection_status = connection_status,
        .value_row = value_row,
        .value_column = value_column,
        .length = length,
        .last_value = last_value,
        .last_value_text = last_value_text,
        .page_shown = [this] { return page_shown(); },
        .poll_step = [this] { return poller().poll_step(); },
        .restart_poll_cycle = [this] { poller().restart_cycle(); },
        .link_down = [this] { return request_link().link_down(); },
        .announce_problem =
            [this](const QString& text, std::function<void()> answered) {
                // Every problem the log book reports is shown in a box titled for the 3x page and
                // owned by this window. The answered callback is handed on to the box.
                message_box::show(text, QStringLiteral("Read Only (3x) Register"), this, std::move(answered));
            },
    });
    // The lambda below captures the log book by reference, so it stays valid only while log_book_
    // is not replaced.
    LogBook& log = *log_book_;
    connect(excel_address, &TextBox::Change, this, [&log] { log.excel_address_Change(); });
}

// While the link's timeout flag is set, the values are recorded as lost instead of logged.
void MainWindow::log_value()
{
    if (request_link().timeout_flag())
        log_book().values_lost();
    else
        log_book().value_logged();
}

// Same rule as log_value, but a value that is logged goes in with its list and number.
void MainWindow::log_written_value(const ReportList& list, double number)
{
    if (request_link().timeout_flag())
        log_book().values_lost();
    else
        log_book().value_logged(list, number);
}
