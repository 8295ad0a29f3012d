// The tool's own start-up (src/main.cpp) with the first-window probe.
#include <QApplication>

#include "meter_link/main_window.h"
#include "first_window_probe.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FirstWindowProbe probe(app);
    MainWindow window(nullptr, MainWindow::start_up::meter_choice_first);
    return app.exec();
}
