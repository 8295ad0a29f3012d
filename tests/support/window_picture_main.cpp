// tarvex_window_picture <png file>: the picture of the main window in docs/.
// The window, on a screen of 1280x800 of the offscreen platform, on the
// KV7150, pointed at a simulated gateway on 127.0.0.1 (port 1502, or a free
// one when that is taken), CONNECT pressed on the measurements (3x) page; once
// every measurement of the list shows a value, the window is grabbed into the
// PNG file. Its home folder, and so the Location box, is the HOME it is given;
// the window is then closed as the operator closes it, and the log files it
// made are removed again (and the log folder, when it made that too).
// scripts/window_picture.sh builds and runs it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>

#include "excel_log/log_book.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "support/simulated_gateway.h"
#include "support/simulated_meter.h"
#include "support/window_fixture.h"

namespace {

constexpr int meterCode = 200;  // the KV7150
constexpr quint16 usualPort = 1502;
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int valueWaitMs = 20000;

// Whether every measurement of the 3x list shows a value: each "Value" column
// has a value beside every parameter that is named ("-" names none).
bool valuesShown(const ReportList& list)
{
    bool named = false;
    for (int column = 1; column < list.columnCount(); ++column) {
        if (list.headerItem()->text(column) != QLatin1String("Value"))
            continue;
        for (int row = 1; row <= list.itemCount(); ++row) {
            const QString parameter = list.text(row, column - 1).trimmed();
            if (parameter.isEmpty() || parameter == QLatin1String("-"))
                continue;
            named = true;
            if (list.text(row, column).trimmed().isEmpty())
                return false;
        }
    }
    return named;
}

QSet<QString> logFiles()
{
    const QStringList names =
        QDir(LogBook::log_folder()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return {names.begin(), names.end()};
}

int fail(const char* what)
{
    std::fprintf(stderr, "tarvex_window_picture: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <png file>\n", argv[0]);
        return 2;
    }
    const QString pictureFile = QString::fromLocal8Bit(argv[1]);

    // The offscreen platform, on a screen of the picture's size: the window
    // opens maximised on it.
    QTemporaryFile screenFile;
    if (!screenFile.open())
        return fail("cannot write the screen's description");
    screenFile.write(QStringLiteral(R"({"screens": [{"name": "picture", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                         .arg(screenWidth)
                         .arg(screenHeight)
                         .toUtf8());
    screenFile.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screenFile.fileName()));
    QApplication app(argc, argv);

    SimulatedGateway gateway;
    SimulatedMeter meter(gateway, usualPort, *family_of(meterCode));
    if (!gateway.start(usualPort) && !gateway.start())
        return fail("cannot start the simulated gateway");

    // Any box is a fault of the picture's run: it is told, not shown.
    bool boxShown = false;
    message_box::install([&boxShown](const QString& text, const QString& title) {
        std::fprintf(stderr, "message box %s: %s\n", qPrintable(title), qPrintable(text));
        boxShown = true;
    });
    // The search's broadcasts stay on this machine.
    SockMain::redirectBroadcast(unheard_broadcast_target());

    const bool folderWasThere = QDir(LogBook::log_folder()).exists();
    const QSet<QString> filesBefore = folderWasThere ? logFiles() : QSet<QString>();

    // As the operator starts a session: the meter chosen, the address typed,
    // the 3x page shown, CONNECT pressed.
    auto window = std::make_unique<MainWindow>();
    window->end_program = [] {};
    window->Form_Load();
    window->Form7->Combo22->setListIndex(meter_list_position(meterCode));
    window->Form7->Command1->click();
    window->txtHost->setText(QStringLiteral("127.0.0.1"));
    window->txtPort->setText(QString::number(gateway.port()));
    window->SSTab1->setCurrentPage(tab_index(page::measurements));
    window->cmdConnect->click();

    const bool shown =
        QTest::qWaitFor([&] { return boxShown || valuesShown(*window->ListView1); }, valueWaitMs) && !boxShown;
    const bool saved = shown && window->grab().save(pictureFile, "PNG");

    window->close();
    window.reset();
    gateway.stop();
    for (const QString& name : logFiles() - filesBefore)
        QFile::remove(QDir(LogBook::log_folder()).filePath(name));
    if (!folderWasThere)
        QDir().rmdir(LogBook::log_folder());

    if (!shown)
        return fail("the list showed no values");
    if (!saved)
        return fail("cannot write the picture");
    std::printf("%s\n", qPrintable(pictureFile));
    return 0;
}
