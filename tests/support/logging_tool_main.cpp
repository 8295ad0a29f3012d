// tarvex_logging_tool <meter code> <gateway port> [boxes] [hold=<point>]
// [files=<file system>]: the
// tool's main window in a process of its own, for tests that kill it, signal
// it, take its display away or run it under a file-size limit. Its home folder
// (and so its log folder) is the HOME it is given. Signals and the loss of the
// display end it as they end the tool, from the start of main on.
//
// With hold=<point> it writes "holding <point>" there and waits for a line on
// standard input before it goes on, so that a test can signal it at that very
// point: "application" before the QApplication is made, "window" before the
// window is built, "exit" once the event loop has returned and the window is
// gone.
//
// With files=<file system>, its saves run on a file system that refuses what
// that one refuses (see file_calls::named).
//
// It reads commands from standard input, one a line, and answers each with a
// line on standard output:
//   location <path>  types the path into the Location box -> "location <path>"
//   connect  presses CONNECT                      -> "connected <log path>"
//   rows     the last log row written             -> "rows <n>"
//   where    the text of the Location box         -> "at <text>"
//   mark     the red line below the address boxes -> "mark <text>" ("mark" alone while hidden)
//   save     fires the periodic save, waits for it -> "saved <rows it holds> ok|failed"
//   close    closes the main window               -> "close accepted" or "close refused"
//   page <n> shows page n (0: the 4x page, 1: the 3x page) -> "page <n>"
//   pick <i> picks entry i of the 4x page's list   -> "picked <i>"
//   limit    whether a start count's limit read still waits -> "limit pending" or "limit read"
//   send <v> types v into the 4x page's value box and presses SEND, its
//            watchdog left to the test             -> "sent"
//   write    the step a start-count write waits at -> "write idle", "write value 1" or "write count"
//   pause    holds the next save between its look at the file it replaces
//            and the replace                       -> "pausing"; that save
//            then says "paused <path>" and waits for a line
//   pause aside <path>  (with files=) holds the next save to <path> right
//            after it took the file there away (a swap, or a move aside)
//                                                  -> "pausing"; that save
//            then says "paused aside" and waits for a line
//   focus <window> makes another window of the tool the active one, or none:
//            "password" (the password dialog), "none"  -> "focus <active window's name>"
//   owners   each open box's parent and modality   -> "owners <name> <window|application>..."
//            ("none" for a box without a parent)
//   answer   presses OK in every box open          -> "answered <boxes>"
//   quit     ends the process                     -> (nothing)
// A message box is written as "message <title>: <text>" instead of shown; with
// "boxes", it is shown as the tool shows it, and "box <text>" is written once
// it is up.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "meter_link/dialogs.h"
#include "excel_log/log_book.h"
#include "excel_log/workbook.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "meter_link/password_dialogs.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/outside_ends.h"
#include "setup/parameter_4x_page.h"
#include "support/file_calls.h"

namespace {

void answer(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Where the test asked to hold: tells it so and waits for its line.
void hold_if_asked(const QByteArray& hold, const char* point)
{
    if (hold != point)
        return;
    answer(QStringLiteral("holding ") + QLatin1String(point));
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
}

// The next save to reach its replace waits there for the test's line.
std::atomic<bool> pause_armed{false};

void pause_before_replace(const QString& path)
{
    if (!pause_armed.exchange(false))
        return;
    answer(QStringLiteral("paused ") + path);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
}

QString write_step(const Parameter4xPage& page)
{
    switch (page.long_write_waiting()) {
    case Parameter4xPage::long_write_step::idle: return QStringLiteral("idle");
    case Parameter4xPage::long_write_step::value_one: return QStringLiteral("value 1");
    case Parameter4xPage::long_write_step::count: return QStringLiteral("count");
    }
    return QString();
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
    } else if (command == "where") {
        answer(QStringLiteral("at ") + window.excel_address->text());
    } else if (command == "mark") {
        answer(window.log_not_saved->isHidden() ? QStringLiteral("mark")
                                                : QStringLiteral("mark ") + window.log_not_saved->text());
    } else if (command == "save") {
        const qint64 rows = qint64(window.log_book().excel_row());
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        answer(QStringLiteral("saved %1 %2").arg(rows).arg(window.log_book().open_log_save_failed() ? "failed" : "ok"));
    } else if (command == "close") {
        if (window.close()) {
            answer(QStringLiteral("close accepted"));
        } else {
            // A close that tells where its logs went goes once its box is
            // answered, which a recorder does at once.
            QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
            answer(window.isVisible() ? QStringLiteral("close refused") : QStringLiteral("close accepted"));
        }
    } else if (command.startsWith("page ")) {
        window.show_page(page(command.mid(5).toInt()));
        answer(QStringLiteral("page %1").arg(int(window.page_shown())));
    } else if (command.startsWith("pick ")) {
        window.Combo1->setListIndex(command.mid(5).toInt());
        answer(QStringLiteral("picked %1").arg(window.Combo1->listIndex()));
    } else if (command == "limit") {
        answer(window.parameter_4x().limit_read_pending() ? QStringLiteral("limit pending")
                                                          : QStringLiteral("limit read"));
    } else if (command.startsWith("send ")) {
        // The test, not the clock, decides when a reply is missing.
        window.parameter_4x().set_deadline_interval(600000);
        window.enter_4x_value->setText(QString::fromUtf8(command.mid(5)));
        window.parameter_4x().SEND_Click();
        window.Timer4->setInterval(600000);
        answer(QStringLiteral("sent"));
    } else if (command == "write") {
        answer(QStringLiteral("write ") + write_step(window.parameter_4x()));
    } else if (command == "pause") {
        // Read by the saving thread: the window waits for the save meanwhile
        // ("save"), so the line that lets it go on reaches that thread alone.
        pause_armed = true;
        Workbook::setBeforeReplace(pause_before_replace);
        answer(QStringLiteral("pausing"));
    } else if (command.startsWith("pause aside ")) {
        // Read by the saving thread, as above.
        file_calls::setting().watched = QString::fromUtf8(command.mid(12));
        file_calls::setting().afterTakenAway = [] {
            answer(QStringLiteral("paused aside"));
            char byte = 0;
            while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
            }
        };
        answer(QStringLiteral("pausing"));
    } else if (command.startsWith("focus ")) {
        if (command.mid(6) == "password") {
            PasswordDialog& dialog = window.password_dialog();
            dialog.show();
            QApplication::setActiveWindow(&dialog);
        } else {
            // As when the operator works in another program.
            QApplication::setActiveWindow(nullptr);
        }
        QWidget* active = QApplication::activeWindow();
        answer(QStringLiteral("focus ") + (active ? active->objectName() : QStringLiteral("none")));
    } else if (command == "owners") {
        QString owners = QStringLiteral("owners");
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            QWidget* parent = box->parentWidget();
            owners += QLatin1Char(' ') + (parent ? parent->objectName() : QStringLiteral("none"));
            owners += box->windowModality() == Qt::WindowModal ? QStringLiteral(" window") : QStringLiteral(" application");
        }
        answer(owners);
    } else if (command == "answer") {
        int answered = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->button(QMessageBox::Ok)->click();
                ++answered;
            }
        answer(QStringLiteral("answered %1").arg(answered));
    } else if (command == "quit") {
        QCoreApplication::exit(0);
    }
}

// The window, wired as the tool wires it, on the meter and gateway given;
// the event loop's status.
int run_window(QApplication& app, int meterCode, const QString& port, bool boxes)
{
    QTimer boxWatch;
    QPointer<QWidget> boxSeen;
    if (boxes) {
        // A box waits open while the tool goes on; each new one is told.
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

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const int meterCode = QByteArray(argv[1]).toInt();
    const QString port = QString::fromLatin1(argv[2]);
    bool boxes = false;
    QByteArray hold;
    QString fileSystem;
    for (int i = 3; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "boxes")
            boxes = true;
        else if (argument.startsWith("hold="))
            hold = argument.mid(5);
        else if (argument.startsWith("files="))
            fileSystem = QString::fromUtf8(argument.mid(6));
    }
    std::optional<file_calls::Scope> files;
    if (!fileSystem.isEmpty())
        files.emplace(file_calls::named(fileSystem));

    // As the tool's own main.
    OutsideEnds::take_over_signals();
    hold_if_asked(hold, "application");
    QApplication app(argc, argv);
    hold_if_asked(hold, "window");
    const int status = run_window(app, meterCode, port, boxes);
    hold_if_asked(hold, "exit");
    return status;
}
