// The search page's device list: its columns, SEARCH DEVICES, and the pick of
// a found device.
#include <QGroupBox>
#include <QPushButton>

#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "network/search_replies.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

// The device list's columns: address, host name, MAC address.
void MainWindow::search_list_columns()
{
    const int width = ListView2->width();
    ListView2->addColumn("Ipaddress", width / 4);
    ListView2->addColumn("Hostname", width / 3);
    ListView2->addColumn("Mac Address", width);
}

void MainWindow::Command7_Click()
{
    error_in_scan->hide();
    ListView2->setEnabled(true);
    Form6->hide();
    for (TextBox* box : {hostname, server_port, ip_address_byte_1, ip_address_byte_2, ip_address_byte_3,
                         ip_address_byte_4, subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3,
                         subnet_mask_byte_4, default_gateway_byte_1, default_gateway_byte_2,
                         default_gateway_byte_3, default_gateway_byte_4})
        box->setText("");
    found_device_count = 0;
    second_family = false;
    second_search_armed = true;
    search_reply_missing = false;
    // A new search: a retry still waiting from an earlier broadcast is its own no more.
    cancel_broadcast_retry();
    broadcast_failures = 0;
    rerun_search_page();
}

void MainWindow::ListView2_ItemClick(int row)
{
    if (page_shown() != page::search)
        return;
    network_read_pending = true;
    holding_request = true;
    txtHost->setText(ListView2->text(row, 0));
    search_reply_missing = true;
    error_in_scan->hide();
    search_mode = false;
    if (sockMain->protocol() == SockMain::Udp) {
        sockMain->close();
        sockMain->setProtocol(SockMain::Tcp);
        connection_established = false;
    }
    if (!connection_established) {
        open_tcp_link();
        if (connection_established)
            SSTab1->setPageAvailable(tab_index(page::search), false);
    }
    Timer6->setInterval(10);
    Timer6->setEnabled(true);
    for (TextBox* box : {hostname, server_port, ip_address_byte_1, ip_address_byte_2, ip_address_byte_3,
                         ip_address_byte_4, subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3,
                         subnet_mask_byte_4, default_gateway_byte_1, default_gateway_byte_2,
                         default_gateway_byte_3, default_gateway_byte_4})
        box->setText("");
    // UPDATE sits in the frame, which a reply time-out may have left disabled.
    network_parameter_window->setEnabled(true);
    update->setEnabled(true);
    // The pick ends the search: a second broadcast still to come would empty
    // the host box and close the link just opened.
    Timer8->setEnabled(false);
    if (search_replies::is_second_family_mac(ListView2->text(row, 2))) {
        second_family = true;
        second_search_armed = false;
    } else {
        second_family = false;
        second_search_armed = true;
    }
}
