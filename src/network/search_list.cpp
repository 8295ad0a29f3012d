#include "meter_link/main_window.h"

// The device list's columns: address, host name, MAC address.
void MainWindow::search_list_columns()
{
    const int width = ListView2->width();
    ListView2->addColumn("Ipaddress", width / 4);
    ListView2->addColumn("Hostname", width / 3);
    ListView2->addColumn("Mac Address", width);
}
