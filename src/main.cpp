#include <QApplication>

#include "meter_link/main_window.h"
#include "platform/outside_ends.h"

int main(int argc, char* argv[])
{
    // First of all: a signal that comes while the window is being built ends
    // the tool once its event loop runs, not by the default action.
    OutsideEnds::take_over_signals();
    QApplication app(argc, argv);
    // The meter choice shows first; the rest of the window is built behind it.
    MainWindow window(nullptr, MainWindow::start_up::meter_choice_first);
    window.end_unattended_on_outside_ends();
    return app.exec();
}
