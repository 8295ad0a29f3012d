// Handlers whose full behaviour comes with the connection, polling, set-up and
// search work; until then they do the least the start-up needs.
#include "meter_link/main_window.h"
#include "platform/interval_timer.h"

void MainWindow::SSTab1_Click(int)
{
    txtmtr->setText(model_label(meter_connected));
}

void MainWindow::normal_data_Click() {}
void MainWindow::mapped_data_Click() {}
void MainWindow::read_select_Click() {}
void MainWindow::write_select_Click() {}
void MainWindow::transaction_Change() { Timer4->setEnabled(false); }
void MainWindow::txtHost_Change() {}

void MainWindow::search_list_columns()
{
    const int width = ListView2->width();
    ListView2->addColumn("Ipaddress", width / 4);
    ListView2->addColumn("Hostname", width / 3);
    ListView2->addColumn("Mac Address", width);
}
