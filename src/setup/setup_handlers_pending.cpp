// Stand-ins until the 4x page is built.
#include "meter_link/main_window.h"

void MainWindow::read_select_Click() {}
void MainWindow::write_select_Click() {}
