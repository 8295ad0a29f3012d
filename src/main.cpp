#include <QApplication>

#include "meter_link/main_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The meter choice shows first; the rest of the window is built behind it.
    MainWindow window(nullptr, MainWindow::start_up::meter_choice_first);
    window.end_unattended_on_outside_ends();
    return app.exec();
}
