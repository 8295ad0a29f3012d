#include "meter_link/main_window.h"

void MainWindow::connect_log_events()
{
}
