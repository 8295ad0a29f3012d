#include <QPushButton>

#include "meter_link/main_window.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

void MainWindow::connect_link_events()
{
    connect(cmdConnect, &QPushButton::clicked, this, &MainWindow::cmdConnect_Click);
    connect(txtPort, &TextBox::Change, this, &MainWindow::txtPort_Change);
    txtHost->keyPress = [this](int& key) { txtHost_KeyPress(key); };
    txtPort->keyPress = [this](int& key) { txtPort_KeyPress(key); };
    connect(Timer1, &IntervalTimer::Timer, this, &MainWindow::Timer1_Timer);
    connect(Timer2, &IntervalTimer::Timer, this, &MainWindow::Timer2_Timer);
    connect(Timer4, &IntervalTimer::Timer, this, &MainWindow::Timer4_Timer);
    connect(Timer5, &IntervalTimer::Timer, this, &MainWindow::Timer5_Timer);
    connect(sockMain, &SockMain::dataArrival, this, &MainWindow::sockMain_DataArrival);
    connect(sockMain, &SockMain::framingError, this, &MainWindow::sockMain_FramingError);
    connect(sockMain, &SockMain::linkLost, this, &MainWindow::sockMain_LinkLost);
}
