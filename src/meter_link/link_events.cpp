#include "meter_link/main_window.h"

void MainWindow::connect_link_events()
{
}
