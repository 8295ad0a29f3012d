#include <QApplication>

#include "meter_link/main_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.Form_Load();
    return app.exec();
}
