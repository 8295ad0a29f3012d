// tarvex_logging_tool <meter code> <gateway port> [boxes]: the tool's main
// window in a process of its own, for tests that kill it, signal it, take its
// display away or run it under a file-size limit. Its home folder (and so its
// log folder) is the HOME it is given. Signals and the loss of the display end
// it as they end the tool.
//
// It reads commands from standard input, one a line, and answers each with a
// line on standard output:
//   location <path>  types the path into the Location box -> "location <path>"
//   connect  presses CONNECT                      -> "connected <log path>"
//   rows     the last log row written             -> "rows <n>"
//   save     fires the periodic save, waits for it -> "saved <rows it holds> ok|failed"
//   close    closes the main window               -> "close accepted" or "close refused"
//   page <n> shows page n of the tab control (its page mode runs) -> "page <n>"
//   quit     ends the process                     -> (nothing)
// A message box is written as "message <title>: <text>" instead of shown; with
// "boxes", it is shown as the tool shows it, and "box <text>" is written once
// it is up.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

#include "meter_link/dialogs.h"
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"

namespace {

void answer(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void run(MainWindow& window, const QByteArray& command)
{
    if (command == "location" || command.startsWith("location ")) {
        window.excel_address->setText(QString::fromUtf8(command.mid(9)));
        answer(QStringLiteral("location ") + window.excel_address->text());
    } else if (command == "connect") {
        window.cmdConnect_Click();
        answer(QStringLiteral("connected ") + window.excel_address->text());
    } else if (command == "rows") {
        answer(QStringLiteral("rows %1").arg(qint64(window.log_book().excel_row())));
    } else if (command == "save") {
        const qint64 rows = qint64(window.log_book().excel_row());
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        answer(QStringLiteral("saved %1 %2").arg(rows).arg(window.log_book().open_log_save_failed() ? "failed" : "ok"));
    } else if (command == "close") {
        answer(window.close() ? QStringLiteral("close accepted") : QStringLiteral("close refused"));
    } else if (command.startsWith("page ")) {
        window.SSTab1->setCurrentPage(command.mid(5).toInt());
        answer(QStringLiteral("page %1").arg(window.SSTab1->currentPage()));
    } else if (command == "quit") {
        QCoreApplication::exit(0);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const int meterCode = QByteArray(argv[1]).toInt();
    const QString port = QString::fromLatin1(argv[2]);

    QTimer boxWatch;
    QPointer<QWidget> boxSeen;
    if (argc > 3 && QByteArray(argv[3]) == "boxes") {
        // The box runs an event loop of its own, in which this timer ticks.
        QObject::connect(&boxWatch, &QTimer::timeout, [&boxSeen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box != boxSeen) {
                boxSeen = box;
                answer(QStringLiteral("box ") + box->text());
            }
        });
        boxWatch.start(20);
    } else {
        message_box::install([](const QString& text, const QString& title) {
            answer(QStringLiteral("message ") + title + QStringLiteral(": ") + text);
        });
    }
    MainWindow window;
    window.end_unattended_on_outside_ends();
    window.end_program = [] {};
    window.Form_Load();
    int position = 0;
    while (meter_type_table[std::size_t(position)].code != meterCode)
        ++position;
    window.Form7->Combo22->setListIndex(position);
    window.Form7->Command1_Click();
    window.txtHost->setText(QStringLiteral("127.0.0.1"));
    window.txtPort->setText(port);
    window.SSTab1->setCurrentPage(1);
    // Saved when the test says so, not by the clock.
    window.log_book().log_save_timer().setInterval(0);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, qsizetype(got));
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            run(window, command);
        }
    });
    answer(QStringLiteral("ready"));
    return app.exec();
}
