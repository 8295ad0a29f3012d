// Wires the search page to the window: the device search gets the controls,
// public variables and window procedures it uses, and its controls' events.
#include <QPushButton>

#include "meter_link/main_window.h"
#include "network/device_search.h"
#include "platform/interval_timer.h"

void MainWindow::connect_network_events()
{
    device_search_ = std::make_unique<DeviceSearch>(DeviceSearch::Wiring{
        .owner = *this,
        .sockMain = *sockMain,
        .ListView2 = *ListView2,
        .error_in_scan = *error_in_scan,
        .Form6 = *Form6,
        .txtHost = *txtHost,
        .SSTab1 = *SSTab1,
        .network_parameter_window = *network_parameter_window,
        .update = *update,
        .Timer2 = *Timer2,
        .Timer3 = *Timer3,
        .Timer6 = *Timer6,
        .Timer8 = *Timer8,
        .network_boxes = {hostname, server_port, ip_address_byte_1, ip_address_byte_2, ip_address_byte_3,
                          ip_address_byte_4, subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3,
                          subnet_mask_byte_4, default_gateway_byte_1, default_gateway_byte_2,
                          default_gateway_byte_3, default_gateway_byte_4},
        .connection_established = connection_established,
        .page_shown = [this] { return page_shown(); },
        .rerun_search_page = [this] { rerun_search_page(); },
        .open_tcp_link = [this] { open_tcp_link(); },
        .send_query = [this](int16_t start, uint8_t count) { send_query(start, count); },
        .set_holding_request = [this](bool on) { holding_request = on; },
        .expect_block_reply = [this] { network_read_pending = true; },
        .forget_write = [this] { network_write_pending = false; },
    });

    DeviceSearch& search = *device_search_;
    connect(Command7, &QPushButton::clicked, this, [&search] { search.Command7_Click(); });
    connect(ListView2, &ReportList::itemClick, this, [&search](int row) { search.ListView2_ItemClick(row); });
    connect(update, &QPushButton::clicked, this, &MainWindow::update_Click);
    for (TextBox* box : {ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4,
                         subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4,
                         default_gateway_byte_1, default_gateway_byte_2, default_gateway_byte_3,
                         default_gateway_byte_4, server_port}) {
        connect(box, &TextBox::Change, this, [this, box] { address_box_Change(box); });
        box->keyPress = [this](int& key) { address_box_KeyPress(key); };
    }
    connect(Timer3, &IntervalTimer::Timer, this, &MainWindow::Timer3_Timer);
    connect(Timer6, &IntervalTimer::Timer, this, &MainWindow::Timer6_Timer);
    connect(Timer8, &IntervalTimer::Timer, this, [&search] { search.Timer8_Timer(); });
}
