/*
 * Creates the window's log saver, then routes path-box changes and save-timer ticks to the
 * window's handlers.
 */
#include "excel_log/log_saver.h"
#include "meter_link/main_window.h"
#include "platform/interval_timer.h"

void MainWindow::connect_log_events()
{
    log_saver = new LogSaver(this);
    connect(excel_address, &TextBox::Change, this, &MainWindow::excel_address_Change);
    connect(log_save_timer, &IntervalTimer::Timer, this, &MainWindow::log_save_timer_Timer);
}
