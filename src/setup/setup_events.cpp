#include "meter_link/main_window.h"

void MainWindow::connect_setup_events()
{
}
