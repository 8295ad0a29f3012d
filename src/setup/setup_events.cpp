#include <QPushButton>

#include "meter_link/main_window.h"

void MainWindow::connect_setup_events()
{
    connect(Combo1, &DropDown::Click, this, &MainWindow::Combo1_Click);
    connect(SEND, &QPushButton::clicked, this, &MainWindow::SEND_Click);
    enter_4x_value->keyPress = [this](int& key) { enter_4x_value_KeyPress(key); };
    for (std::size_t k = 0; k < Check.size(); ++k)
        connect(Check[k], &CheckBox::Click, this, [this, k] { Check_Click(int(k) + 1); });
    connect(write, &QPushButton::clicked, this, &MainWindow::write_Click);
    connect(read, &QPushButton::clicked, this, &MainWindow::read_Click);
}
