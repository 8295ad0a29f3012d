#pragma once
// What the log tests share: a main window on a chosen meter with its home
// folder in a temporary directory and its clock in the test's hand, and a
// reader of saved workbooks that shares no code with the writer (freexl).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "excel_log/saved_workbook.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "meter_link/meter_types.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "support/held_port.h"
#include "support/window_fixture.h"

// Value n of poll cycle `cycle` as the tests log it: a decimal number ("1.001",
// "1.01", ...) that no other value of the tests repeats and that a reader gives
// back as this text.
inline QString cycleValue(int cycle, int n)
{
    return QString::number(cycle + n / 1000.0);
}

// Closes the window as the operator does, answering the box that a close
// shows first when its logs went elsewhere (a recorder answers it at once):
// whether the window went.
inline bool closeAnswered(MainWindow& window)
{
    if (window.close())
        return true;
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    return !window.isVisible();
}

// The Port box of a bench's windows, as their log rows give it.
inline QString benchPortText()
{
    return QString::number(refusing_loopback_port());
}

// A main window whose log writes under a temporary home folder, on the clock
// the test sets, with message boxes recorded instead of shown.
class LogBench : public WindowFixture {
public:
    explicit LogBench(int meterCode)
        : WindowFixture({.broadcast_target = unheard_broadcast_target(),
                         .clock = QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9))})
    {
        window = anotherWindow(meterCode);
    }
    // A tool window on the bench's log folder and clock; the bench has one,
    // a test may start more beside it.
    std::unique_ptr<MainWindow> anotherWindow(int meterCode) const
    {
        std::unique_ptr<MainWindow> another = make_window(meterCode);
        // A refusing port on loopback: nothing answers, nothing leaves the host.
        another->txtHost->setText(QStringLiteral("127.0.0.1"));
        another->txtPort->setText(QString::number(refusing_loopback_port()));
        another->SSTab1->setCurrentPage(1);
        // The periodic save runs when the test fires it.
        another->log_book().log_save_timer().setInterval(0);
        return another;
    }

    QString folder() const { return home() + QStringLiteral("/TARVEX_LOG_FILES"); }
    // The workbooks saved in the log folder, oldest name first, once the saves
    // under way have ended. A workbook without a cell is left out, and so is
    // an empty file where the disk had no room for one: they only hold the
    // name of a workbook not saved yet.
    QStringList files() const
    {
        window->log_book().finish_log_saves();
        QStringList names;
        for (const QFileInfo& file : QDir(folder()).entryInfoList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name))
            if (file.size() > 0 && !SavedWorkbook(file.filePath()).holdsNoCell())
                names.append(file.filePath());
        return names;
    }
    // Everything in the log folder, temporary files included.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    void pressConnect() { window->cmdConnect_Click(); }

    ReportList* list() const
    {
        switch (window->SSTab1->currentPage()) {
        case 4:
            return window->ListView3;
        case 5:
            return window->ListView4;
        default:
            return window->ListView1;
        }
    }
    // The name beside a value cell of the page's list.
    QString nameAt(int row, int column) const { return list()->text(row, column - 1); }

    // As the reply handler does for one decoded value.
    void logValue(int row, int column, const QString& value)
    {
        list()->setText(row, column, value);
        window->value_row = uint8_t(row);
        window->value_column = uint8_t(column);
        window->request_link().set_timeout_flag(false);
        if (!window->log_book().logging_off())
            window->log_value();
    }
    // As the watchdog (linkDown false) or a failed send (true) does for a block.
    void logFailedBlock(int row, int column, int registers, bool linkDown)
    {
        window->value_row = uint8_t(row);
        window->value_column = uint8_t(column);
        window->length = int16_t(registers);
        if (linkDown)
            window->request_link().link_lost();
        window->request_link().set_timeout_flag(true);
        if (!window->log_book().logging_off())
            window->log_value();
    }
    // As the exception report does for an exception reply to a block.
    void logException(int code, int row, int column, int registers, int pollStepAfter)
    {
        window->receive_buffer[7] = 0x84;
        window->receive_buffer[8] = uint8_t(code);
        window->value_row = uint8_t(row);
        window->value_column = uint8_t(column);
        window->length = int16_t(registers);
        window->poller().set_poll_step(uint8_t(pollStepAfter));
        window->log_book().exception_logged(window->receive_buffer[8]);
    }

    // The value cells of the page's list in list order: column group by
    // column group, top to bottom, every entry that has a name.
    QList<QPair<int, int>> cells() const
    {
        QList<QPair<int, int>> cells;
        const int groups = list()->columnCount() >= 11 ? 3 : 2;
        for (int group = 0; group < groups; ++group)
            for (int row = 1; row <= list()->itemCount(); ++row)
                if (!nameAt(row, 2 + 4 * group).isEmpty())
                    cells.append({row, 2 + 4 * group});
        return cells;
    }
    // One whole poll cycle; value n's text is cycleValue(cycle, n).
    void logCycle(int cycle)
    {
        int n = 0;
        for (const auto& [row, column] : cells())
            logValue(row, column, cycleValue(cycle, ++n));
    }
};
