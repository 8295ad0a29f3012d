#include "meter_link/main_window.h"

void MainWindow::connect_log_events()
{
    connect(excel_address, &TextBox::Change, this, &MainWindow::excel_address_Change);
}
