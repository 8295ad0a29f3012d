// Stand-ins until the connection and polling handlers are built.
#include "meter_link/main_window.h"
#include "platform/interval_timer.h"

void MainWindow::SSTab1_Click(int)
{
    txtmtr->setText(model_label(meter_connected));
}

void MainWindow::normal_data_Click() {}
void MainWindow::mapped_data_Click() {}
void MainWindow::transaction_Change() { Timer4->setEnabled(false); }
void MainWindow::txtHost_Change() {}
