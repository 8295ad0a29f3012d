// The log book on its own: a few lists, boxes and timers in place of the
// window, its clock and home folder in the test's hand, its workbooks read back
// with freexl.
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "excel_log/log_book.h"
#include "excel_log/saved_workbook.h"
#include "excel_log/workbook.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"

namespace {

// What the window hands the log book, and what the log book calls back.
class LogDesk {
public:
    LogDesk() : savedHome_(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(home_.path()));
        clock_source::install([this] { return now; });
        for (ReportList* list : {&list1, &list3, &list4})
            for (int column = 0; column < 5; ++column)
                list->addColumn(QString(), 80);
        for (const char* name : {"Volts1", "Volts2", "Volts3"})
            list1.setText(list1.addItem(QString()), 1, QString::fromLatin1(name));
        host.setText(QStringLiteral("127.0.0.1"));
        port.setText(QStringLiteral("502"));
        log = std::make_unique<LogBook>(LogBook::Wiring{
            .owner = owner,
            .ListView1 = list1,
            .ListView3 = list3,
            .ListView4 = list4,
            .excel_address = path,
            .ipaddress_check_for_3x = status,
            .log_not_saved = notSaved,
            .txtHost = host,
            .txtPort = port,
            .Timer1 = timer1,
            .Timer2 = timer2,
            .Timer3 = timer3,
            .meter_connected = meterCode,
            .connection_status = session,
            .value_row = valueRow,
            .value_column = valueColumn,
            .length = length,
            .last_value = lastValue,
            .last_value_text = lastValueText,
            .page_shown = [this] { return shown; },
            .poll_step = [this] { return pollStep; },
            .restart_poll_cycle = [this] { ++cycleRestarts; },
            .link_down = [this] { return linkDown; },
            .announce_problem =
                [this](const QString& text, const std::function<void()>& answered) {
                    announced.append(text);
                    if (answered)
                        answered();
                },
        });
        QObject::connect(&path, &TextBox::Change, &owner, [this] { log->excel_address_Change(); });
        log->start();
    }
    ~LogDesk()
    {
        log.reset();
        clock_source::install({});
        qputenv("HOME", savedHome_);
    }

    // CONNECT: the file named, the workbook created, the start block written.
    void connect()
    {
        log->connect_pressed();
        log->session_started();
        session = true;
    }
    // As the reply handler does for one decoded value of the 3x list.
    void logValue(int row, const QString& value, int column = 2)
    {
        list1.setText(row, column, value);
        valueRow = uint8_t(row);
        valueColumn = uint8_t(column);
        log->value_logged();
    }
    // The text of a cell of the open worksheet.
    QString cell(int row, int column) const { return log->excel_sheet()->cell(row, column).text; }
    // The row of the open worksheet whose column A holds `text`; 0 for none.
    int rowOf(const QString& text) const
    {
        for (int row = 1; row <= int(log->excel_row()); ++row)
            if (cell(row, 1) == text)
                return row;
        return 0;
    }
    QString home() const { return home_.path(); }

    QDateTime now{QDate(2026, 12, 13), QTime(14, 5, 9)};
    QObject owner;
    ReportList list1, list3, list4;
    TextBox path, status, host, port;
    QLabel notSaved;
    IntervalTimer timer1{QStringLiteral("Timer1"), 100, false, &owner};
    IntervalTimer timer2{QStringLiteral("Timer2"), 150, false, &owner};
    IntervalTimer timer3{QStringLiteral("Timer3"), 1100, false, &owner};
    uint8_t meterCode = 40;
    bool session = false;
    uint8_t valueRow = 1;
    uint8_t valueColumn = 2;
    int16_t length = 0;
    double lastValue = 0.0;
    QString lastValueText;
    page shown = page::measurements;
    uint8_t pollStep = 1;
    int cycleRestarts = 0;
    bool linkDown = false;
    QStringList announced;

private:
    QTemporaryDir home_;
    QByteArray savedHome_;

public:
    std::unique_ptr<LogBook> log;  // last: it goes first
};

}  // namespace

class LogBookTest : public QObject {
    Q_OBJECT
private slots:
    void sessionReadsBack();
    void lostValues_data();
    void lostValues();
    void exceptionRows_data();
    void exceptionRows();
    void thirtyMinutesChangeTheFile();
    void namesFollowTheirCells();
    void writtenValueLoggedAsItsText_data();
    void writtenValueLoggedAsItsText();
    void replyReadsPageAndClockOnce();
    void failedSaveIsAnnouncedOnceAndSavedInTheLogFolder();
};

void LogBookTest::sessionReadsBack()
{
    LogDesk desk;
    desk.connect();
    const QString file = desk.path.text();
    QCOMPARE(file, LogBook::log_folder_text() + "12.13.2026_14.05.09.xls");
    QVERIFY(desk.path.isReadOnly());
    QVERIFY(desk.timer2.isEnabled());  // the hour's tick
    desk.logValue(1, "1.5");
    desk.logValue(2, "230");
    desk.now = desk.now.addSecs(60);
    desk.log->session_ended();
    desk.log->close_log_workbook();
    QVERIFY(!desk.log->log_workbook_open());
    desk.log->finish_log_saves();

    SavedWorkbook book(file);
    QVERIFY(book.isOpen());
    const QList<QStringList> rows = {
        {"", "", "", "", ""},
        {"Connection Established Timing", "", "", "", ""},
        {"Start Date:", "2026-12-13", "", "", ""},
        {"Start Time:", "14:05:09", "", "", ""},
        {"", "", "", "Ip address:", "127.0.0.1"},
        {"Query", "1", "", "Port Number:", "502"},
        {"response ", "1", "", "", ""},
        {"", "", "", "", ""},
        {"Parameter ", "Value", "Date", "Time", ""},
        {"Volts1", "1.5", "2026-12-13", "14:05:09", ""},
        {"Volts2", "230", "", "", ""},
        {"", "", "", "", ""},
        {"Connection Termination Timing", "", "", "", ""},
        {"Stop Date:", "2026-12-13", "", "", ""},
        {"Stop Time:", "14:06:09", "", "", ""},
    };
    for (int row = 1; row <= rows.size(); ++row)
        QCOMPARE(book.row(row), rows[row - 1]);
    QVERIFY(book.isNumber(10, 2));
    QCOMPARE(book.rowCount(), int(rows.size()));  // the skipped last row holds nothing
}

void LogBookTest::lostValues_data()
{
    QTest::addColumn<bool>("linkDown");
    QTest::addColumn<QString>("reason");
    QTest::newRow("timed out") << false << "TIMEOUT ENCOUNTERED";
    QTest::newRow("link lost") << true << "DEVICE DISCONNECTED";
}

void LogBookTest::lostValues()
{
    QFETCH(bool, linkDown);
    QFETCH(QString, reason);
    LogDesk desk;
    desk.connect();
    desk.linkDown = linkDown;
    desk.valueRow = 1;
    desk.length = 4;  // two values
    desk.log->values_lost();

    // One row per value, the cursor walked down the list and the count used up.
    const int first = desk.rowOf("Volts1");
    QVERIFY(first > 0);
    QCOMPARE(desk.cell(first, 2), reason);
    QCOMPARE(desk.log->excel_sheet()->cell(first, 3).date, QDate(2026, 12, 13));
    QCOMPARE(desk.cell(first + 1, 1), QString("Volts2"));
    QCOMPARE(desk.cell(first + 1, 2), reason);
    QCOMPARE(int(desk.log->excel_row()), first + 1);
    QCOMPARE(desk.valueRow, uint8_t(3));
    QCOMPARE(desk.length, int16_t(0));
}

void LogBookTest::exceptionRows_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<bool>("restarts");
    QTest::addColumn<QString>("text");
    QTest::newRow("busy at the first step: the cycle starts again")
        << 5 << 2 << true << "Exception : 05 Slave Device Busy";
    QTest::newRow("failure at the first step: the cycle starts again")
        << 4 << 2 << true << "Exception : 04 Slave Device Failure";
    QTest::newRow("busy at a later step: a row per value")
        << 5 << 3 << false << "Exception : 05 Slave Device Busy";
    QTest::newRow("illegal address at the first step: a row per value")
        << 2 << 2 << false << "Exception : 02 Illegal Data Address";
    QTest::newRow("code 3 is not logged") << 3 << 2 << false << "";
}

void LogBookTest::exceptionRows()
{
    QFETCH(int, code);
    QFETCH(int, pollStep);
    QFETCH(bool, restarts);
    QFETCH(QString, text);
    LogDesk desk;
    desk.connect();
    const double before = desk.log->excel_row();
    desk.pollStep = uint8_t(pollStep);
    desk.valueRow = 1;
    desk.length = 2;
    desk.log->exception_logged(uint8_t(code));

    QCOMPARE(desk.cycleRestarts, restarts ? 1 : 0);
    if (text.isEmpty()) {
        QCOMPARE(desk.log->excel_row(), before);
        return;
    }
    if (restarts) {
        // Its own row, after a short cycle header.
        const int row = desk.rowOf(text);
        QVERIFY(row > 0);
        QCOMPARE(desk.cell(row - 2, 1), QString("response "));
    } else {
        const int row = desk.rowOf("Volts1");
        QVERIFY(row > 0);
        QCOMPARE(desk.cell(row, 2), text);
    }
}

void LogBookTest::writtenValueLoggedAsItsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("float") << "49.98" << 49.98;
    QTest::newRow("negative") << "-0.5" << -0.5;
    QTest::newRow("minus zero") << "0" << -0.0;
    QTest::newRow("exponent") << "1.5e+20" << 1.5e20;
    QTest::newRow("infinity and NaN") << "9999999999" << 9999999999.0;
    QTest::newRow("long") << "-2147483648" << -2147483648.0;
}

// A value the window has just written into its cell is logged from the number
// it gives with the text: the cell of the log is the one the text read back
// from the list gives.
void LogBookTest::writtenValueLoggedAsItsText()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    LogDesk desk;
    desk.connect();
    desk.logValue(1, "1");  // the cycle's first value
    desk.logValue(2, text);  // read back from the list
    const int read_back = int(desk.log->excel_row());
    desk.list1.setText(3, 2, text);
    desk.valueRow = 3;
    desk.log->value_logged(desk.list1, number);
    const int written = int(desk.log->excel_row());
    QCOMPARE(written, read_back + 1);
    const CellContent expected = desk.log->excel_sheet()->cell(read_back, 2);
    const CellContent logged = desk.log->excel_sheet()->cell(written, 2);
    QCOMPARE(expected.kind, CellKind::Number);
    QCOMPARE(logged.kind, CellKind::Number);
    QCOMPARE(std::signbit(logged.number), std::signbit(expected.number));
    QCOMPARE(logged.number, expected.number);
    QCOMPARE(desk.cell(written, 1), QStringLiteral("Volts3"));

    // A value written into a list other than the page's: the page's own cell
    // is logged.
    desk.list1.setText(2, 2, QStringLiteral("8"));
    desk.valueRow = 2;
    desk.log->value_logged(desk.list3, 7.0);
    QCOMPARE(desk.log->excel_sheet()->cell(int(desk.log->excel_row()), 2).number, 8.0);
}

// The values of one reply are logged as one by one, with the page and the
// clock read as the reply's values begin: the 30 minutes that run out while
// they are logged change the file at the next reply.
void LogBookTest::replyReadsPageAndClockOnce()
{
    LogDesk desk;
    desk.connect();
    const QString first = desk.path.text();
    desk.now = desk.now.addSecs(29 * 60);
    {
        const LogBook::ReplyValues reply(*desk.log);
        desk.logValue(1, "1");
        desk.now = desk.now.addSecs(60);
        desk.shown = page::parameter_4x;
        desk.logValue(2, "2");
        desk.log->value_logged(desk.list1, 2.0);
    }
    QCOMPARE(desk.path.text(), first);
    QCOMPARE(desk.log->log_minutes(), int16_t(29));
    const int row = desk.rowOf("Volts2");
    QCOMPARE(desk.cell(row - 1, 1), QStringLiteral("Volts1"));
    QCOMPARE(desk.log->excel_sheet()->cell(row, 2).number, 2.0);
    QCOMPARE(desk.cell(row + 1, 1), QStringLiteral("Volts2"));
    QCOMPARE(int(desk.log->excel_row()), row + 1);

    // After the reply, the page shown and the clock are read afresh.
    desk.logValue(3, "3");
    QCOMPARE(int(desk.log->excel_row()), row + 1);
    desk.shown = page::measurements;
    {
        const LogBook::ReplyValues reply(*desk.log);
        desk.logValue(3, "3");
    }
    QVERIFY(desk.path.text() != first);
    QCOMPARE(desk.cell(4, 1), QStringLiteral("Volts3"));
}

void LogBookTest::thirtyMinutesChangeTheFile()
{
    LogDesk desk;
    desk.connect();
    desk.timer1.setEnabled(true);
    const QString first = desk.path.text();
    desk.logValue(1, "1");
    desk.now = desk.now.addSecs(29 * 60);
    desk.logValue(2, "2");
    QCOMPARE(desk.path.text(), first);
    QCOMPARE(desk.log->log_minutes(), int16_t(29));

    desk.now = desk.now.addSecs(60);
    desk.logValue(3, "3");
    const QString second = desk.path.text();
    QCOMPARE(second, LogBook::log_folder_text() + "12.13.2026_14.35.09.xls");
    QVERIFY(desk.path.isReadOnly());
    QVERIFY(desk.timer1.isEnabled());
    QCOMPARE(desk.log->log_file_start_time(), desk.now);
    // The new workbook opens with the session's start block, then the value.
    QCOMPARE(desk.cell(1, 1), QString("Connection Established Timing"));
    QCOMPARE(desk.cell(4, 1), QString("Volts3"));

    desk.log->finish_log_saves();
    SavedWorkbook old(first);
    QVERIFY(old.isOpen());
    QCOMPARE(old.text(11, 1), QString("Volts2"));
    QCOMPARE(old.text(13, 1), QString("Connection Termination Timing"));
    QCOMPARE(old.text(15, 2), QString("14:35:09"));
}

// A value row's name is the one its list cell holds when the value is
// logged: whatever that cell, or another one, held before, in this workbook
// or an earlier one.
void LogBookTest::namesFollowTheirCells()
{
    LogDesk desk;
    desk.list1.setText(1, 3, "Watt1");  // a second name column on the same row
    desk.connect();
    const QString first = desk.path.text();
    desk.logValue(1, "1");
    desk.logValue(2, "2");
    desk.logValue(1, "3", 4);
    desk.logValue(1, "4");

    // The lists take other names between two sessions in the same workbook:
    // one new, one another row's old name, one of the same length.
    desk.log->session_ended();
    desk.list1.setText(1, 1, "Volts2");
    desk.list1.setText(2, 1, "Amps 2");
    desk.list1.setText(1, 3, "Watt9");
    desk.log->session_started();
    QCOMPARE(desk.path.text(), first);
    desk.logValue(1, "5");
    desk.logValue(2, "6");
    desk.logValue(1, "7", 4);

    // A new workbook after 30 minutes has a string table of its own.
    desk.now = desk.now.addSecs(30 * 60);
    desk.logValue(2, "8");
    const QString second = desk.path.text();
    QVERIFY(second != first);
    desk.logValue(1, "9");
    desk.logValue(1, "10", 4);
    desk.log->close_log_workbook();
    desk.log->finish_log_saves();

    const auto values = [](const QString& file) {
        SavedWorkbook book(file);
        QList<QStringList> rows;
        for (int row = 1; row <= book.rowCount(); ++row)
            if (book.isNumber(row, 2) && book.text(row, 1) != "Query" && book.text(row, 1) != "response ")
                rows.append({book.text(row, 1), book.text(row, 2)});
        return rows;
    };
    const QList<QStringList> firstRows = {{"Volts1", "1"}, {"Volts2", "2"}, {"Watt1", "3"}, {"Volts1", "4"},
                                          {"Volts2", "5"}, {"Amps 2", "6"}, {"Watt9", "7"}};
    QCOMPARE(values(first), firstRows);
    const QList<QStringList> secondRows = {{"Amps 2", "8"}, {"Volts2", "9"}, {"Watt9", "10"}};
    QCOMPARE(values(second), secondRows);
}

void LogBookTest::failedSaveIsAnnouncedOnceAndSavedInTheLogFolder()
{
    LogDesk desk;
    const QString unreachable = desk.home() + "/no such folder/log.xls";
    desk.path.setText(unreachable);
    desk.log->session_started();
    desk.logValue(1, "7");
    desk.log->close_log_workbook();
    desk.log->finish_log_saves();

    QCOMPARE(desk.announced.size(), 1);
    QVERIFY(desk.announced[0].startsWith("LOG NOT SAVED."));
    QCOMPARE(desk.status.text(), desk.announced[0]);
    QVERIFY(!desk.status.isHidden());
    QCOMPARE(desk.log->unsaved_logs().size(), size_t(1));
    QVERIFY(desk.log->log_save_timer().isEnabled());

    // The next save point tries its own place once more, then the log folder.
    desk.log->log_save_timer().fire();
    desk.log->finish_log_saves();
    QCOMPARE(desk.announced.size(), 1);
    QVERIFY(desk.log->unsaved_logs().empty());
    QVERIFY(desk.log->log_save_report().isEmpty());
    QVERIFY(desk.status.isHidden());
    const QStringList saved = QDir(LogBook::log_folder()).entryList({"*.xls"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    SavedWorkbook book(LogBook::log_folder_text() + saved[0]);
    QVERIFY(book.isOpen());
    QCOMPARE(book.text(10, 1), QString("Volts1"));
    QVERIFY(!QFileInfo::exists(unreachable));
}

QTEST_MAIN(LogBookTest)
#include "test_log_book.moc"
