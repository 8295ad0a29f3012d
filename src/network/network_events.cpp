#include <QPushButton>

#include "meter_link/main_window.h"
#include "platform/interval_timer.h"

void MainWindow::connect_network_events()
{
    connect(Command7, &QPushButton::clicked, this, &MainWindow::Command7_Click);
    connect(ListView2, &ReportList::itemClick, this, &MainWindow::ListView2_ItemClick);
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
    connect(Timer8, &IntervalTimer::Timer, this, &MainWindow::Timer8_Timer);
}
