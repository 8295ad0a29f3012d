// Closing the main window: the log's last rows and its save, and the other
// windows and the timers. The same end without the window's close, when the
// program is ended from outside.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

#include "excel_log/log_book.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/password_dialogs.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/no_device_dialog.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/outside_ends.h"

namespace {
// As DISCONNECT: a read still in flight is given up with its link, so that a
// late reply lands in no cell and no flag waits for a reply that never comes.
void stop_polling(MainWindow& window)
{
    window.request_link().end_outstanding_request();
    window.poller().stop_polling(0);
    window.set_session_running(false);
}

void refuse_without_location(MainWindow& window)
{
    stop_polling(window);
    window.excel_address->setText(LogBook::log_folder_text());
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
    if (close_told_) {
        event->accept();
        return;
    }
    // The box of an earlier close waits for its OK: the window goes once it
    // is read, and nothing is saved again meanwhile.
    if (close_box_open_) {
        event->ignore();
        return;
    }
    bool refused = false;
    switch (log_book().close_for_exit()) {
    case LogBook::exit_check::saved:
        break;
    case LogBook::exit_check::unsaved:
        // A log that cannot be saved keeps the window open: the operator can
        // make room, or type another location, and close again.
        stop_polling(*this);
        log_book().keep_open_for_unsaved_log();
        refused = true;
        break;
    case LogBook::exit_check::no_location:
        refuse_without_location(*this);
        refused = true;
        break;
    }

    if (Form3)
        Form3->close();
    if (Form4)
        Form4->close_with_main_window();
    Form6->close();
    for (IntervalTimer* timer : {Timer1, Timer2, Timer3, Timer4, Timer5})
        timer->setEnabled(false);
    // A log left unsaved by a refused close is still tried at every tick.
    if (!refused)
        log_book().exit_accepted();

    if (refused) {
        event->ignore();
        return;
    }
    // The red line goes with the window: where the logs went is said first,
    // and the window goes once that is read.
    const QString moved = log_book().saved_elsewhere_report();
    if (!moved.isEmpty()) {
        event->ignore();
        close_box_open_ = true;
        message_box::show(moved, QStringLiteral("Read Only (3x) Register"), this, [this] {
            log_book().saved_elsewhere_read();
            close_told_ = true;
            close();
        });
        return;
    }
    event->accept();
}

bool MainWindow::end_unattended()
{
    // Before the meter is chosen nothing is logged.
    if (!built_whole_)
        return true;
    // No tick adds a row after the save, and none sends a request.
    for (IntervalTimer* timer : {Timer1, Timer2, Timer3, Timer4, Timer5})
        timer->setEnabled(false);
    poller().stop_polling(0);
    set_session_running(false);
    const bool saved = log_book().close_unattended();
    log_book().exit_accepted();
    // Only once the log is saved: a request given up now may be reported (a
    // start-count write left unconfirmed), and a late reply lands nowhere.
    request_link().end_outstanding_request();
    request_link().close_tcp_link();
    request_link().report_ended_now();
    return saved;
}

void MainWindow::end_unattended_on_outside_ends()
{
    auto* ends = new OutsideEnds(this);
    // A message box left open waits for nobody: the program ends with it.
    connect(ends, &OutsideEnds::terminationAsked, this,
            [this] { QCoreApplication::exit(end_unattended() ? 0 : 1); });
    connect(ends, &OutsideEnds::displayLost, this, [this] { end_unattended(); });
}
