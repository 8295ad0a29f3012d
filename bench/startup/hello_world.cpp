// A Qt hello-world: one label in a window.
#include <QApplication>
#include <QLabel>

#include "first_window_probe.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FirstWindowProbe probe(app);
    QLabel label(QStringLiteral("Hello, world"));
    label.show();
    return app.exec();
}
