// Closing the main window: the last rows of the log, its save, and the other
// windows and the timers.
#include <QCloseEvent>
#include <QPushButton>

#include "excel_log/log_internal.h"
#include "excel_log/workbook.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "network/password_dialogs.h"
#include "platform/clock.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"

namespace {
using namespace excel_log;

// The session-end block without its skipped last row.
void write_closing_rows(MainWindow& window)
{
    make_room(window, 5);
    const QDateTime now = clock_source::now();
    next_row(window);
    put_text(window, 1, QString());
    put_text(window, 2, QString());
    next_row(window);
    put_text(window, 1, QStringLiteral("Connection Termination Timing"), font::bold);
    next_row(window);
    put_text(window, 1, QStringLiteral("Stop Date:"), font::bold);
    put_date(window, 2, now.date(), font::bold);
    next_row(window);
    put_text(window, 1, QStringLiteral("Stop Time:"), font::bold);
    put_time(window, 2, now.time(), font::bold);
    next_row(window);
    put_text(window, 1, QString());
    put_text(window, 2, QString());
    window.session_block_open = false;
}

void stop_polling(MainWindow& window)
{
    window.Timer1->setEnabled(false);
    window.poll_step = 0;
    window.poll_reply_pending = false;
    window.set_session_running(false);
}

// Saves every workbook still in memory: the open one under the path box's
// name, the earlier failures under theirs, and waits for the saves to end.
// True when nothing is left unsaved.
bool save_all_logs(MainWindow& window, const QString& path)
{
    retry_unsaved_logs(window);
    if (window.log_workbook_open()) {
        if (window.log_session_open || window.log_session_marker == 255)
            write_closing_rows(window);
        save_open_workbook_copy(window, save_path(path), false);
    }
    window.finish_log_saves();
    if (window.log_workbook_open()) {
        if (!window.open_log_save_failed) {
            window.excel_workbook.reset();
            reset_log_state(window);
        } else {
            // The end rows stand; closing again must not add another block.
            window.log_session_open = false;
            window.log_session_marker = 0;
        }
    }
    const bool all_saved = window.unsaved_logs.empty() && !window.log_workbook_open();
    if (all_saved)
        clear_save_report(window);
    return all_saved;
}

// A log that cannot be saved keeps the window open: the operator can make
// room, or type another location, and close again.
void refuse_for_unsaved_log(MainWindow& window)
{
    stop_polling(window);
    window.excel_address->setLocked(false);
    show_save_report(window);
    message_box::show(window.log_save_report +
                          QStringLiteral(" The window stays open: make room on the disk or enter another "
                                         "Location, then close it again."),
                      QStringLiteral("Read Only (3x) Register"));
}

void refuse_without_location(MainWindow& window)
{
    stop_polling(window);
    window.excel_address->setText(MainWindow::log_folder_text());
    // Unlocked, or the operator could never enter the location asked for.
    window.excel_address->setLocked(false);
    window.show_page(page::measurements);
    window.ipaddress_check_for_3x->setEnabled(true);
    window.ipaddress_check_for_3x->show();
    window.ipaddress_check_for_3x->setText(QStringLiteral("Before DISCONNECT Enter Location to store data"));
    window.show();
}
}  // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    const QString path = excel_address->text();
    bool refused = false;
    if (!names_no_file(path)) {
        // Whatever the session flags say, a workbook in memory is saved.
        if (!save_all_logs(*this, path)) {
            refuse_for_unsaved_log(*this);
            refused = true;
        }
    } else if (session_used) {
        refuse_without_location(*this);
        refused = true;
    }

    if (Form3)
        Form3->close();
    if (Form4)
        Form4->close();
    Form6->close();
    for (IntervalTimer* timer : {Timer1, Timer2, Timer3, Timer4, Timer5})
        timer->setEnabled(false);
    // A log left unsaved by a refused close is still tried at every tick.
    if (!refused)
        log_save_timer->setEnabled(false);

    if (refused)
        event->ignore();
    else
        event->accept();
}
