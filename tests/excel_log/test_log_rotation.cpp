// The log's changes of file and worksheet, with the clock in the test's hand:
// after 30 minutes, after an hour's last cycle, past row 65000, at midnight;
// every value lands in some file, none twice, and no file is overwritten.
#include <QRegularExpression>

#include <optional>

#include "support/file_size_limit.h"
#include "excel_log/workbook.h"
#include "log_fixture.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"
#include "support/reconnect_pause.h"

namespace {
QStringList texts(std::initializer_list<QString> cells)
{
    QStringList row(cells);
    while (row.size() < 5)
        row.append(QString());
    return row;
}

// The value texts (decimal fractions, as cycleValue() makes them) of every file, sheet by sheet, row by row.
QStringList loggedValues(const QStringList& files)
{
    static const QRegularExpression valueText(QStringLiteral("^\\d+\\.\\d+$"));
    QStringList values;
    for (const QString& file : files) {
        SavedWorkbook saved(file);
        if (!saved.isOpen())
            return {QStringLiteral("cannot open ") + file};
        for (int sheet = 1; sheet <= saved.sheetCount(); ++sheet) {
            saved.selectSheet(sheet);
            for (int row = 1; row <= saved.rowCount(); ++row)
                if (valueText.match(saved.text(row, 2)).hasMatch())
                    values.append(saved.text(row, 2));
        }
    }
    return values;
}

QStringList expectedValues(int cycles, int perCycle)
{
    QStringList values;
    for (int cycle = 1; cycle <= cycles; ++cycle)
        for (int n = 1; n <= perCycle; ++n)
            values.append(cycleValue(cycle, n));
    return values;
}


QDateTime at(int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second, ms));
}

// The log folder turned into a plain file: neither it nor a file in it can be
// made, whatever the rights.
bool blockLogFolder(const LogBench& bench)
{
    if (!QDir(bench.folder()).removeRecursively())
        return false;
    QFile blocker(bench.folder());
    return blocker.open(QIODevice::WriteOnly) && blocker.write("not a folder") > 0;
}

// `folder` holds the closed workbook under its own name and the open one as
// feeder.xls, nothing else, and the two hold both cycles' values once.
void expectBothLogsIn(const QString& folder, const QString& firstName)
{
    const QDir dir(folder);
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             QStringList({firstName, "feeder.xls"}));
    QCOMPARE(loggedValues({dir.filePath(firstName), dir.filePath("feeder.xls")}), expectedValues(2, 69));
}

// CONNECT at 10:00 and a cycle, then the log folder blocked: the workbook
// closed at the 30-minute change, after cycle 2, cannot be saved where it
// belongs. Its file name; empty when the folder could not be blocked.
QString closeFirstLogUnsavable(LogBench& bench)
{
    bench.now = at(13, 10, 0, 0);
    bench.pressConnect();
    const QString firstName = QFileInfo(bench.window->excel_address->text()).fileName();
    bench.logCycle(1);
    if (!blockLogFolder(bench))
        return QString();
    bench.now = at(13, 10, 30, 0);
    bench.logCycle(2);
    return firstName;
}
}  // namespace

class LogRotationTest : public QObject {
    Q_OBJECT
private slots:
    void thirtyMinutes_data();
    void thirtyMinutes();
    void thirtyMinutesWithoutACallInTheThirtiethMinute();
    void changesComeAtTheirMillisecond_data();
    void changesComeAtTheirMillisecond();
    void hourlyChangeAfterTheLastParameter();
    void hourlyChangeWaitsForAValue();
    void newWorksheetPastRow65000_data();
    void newWorksheetPastRow65000();
    void aFullWorksheetNeverOverflows();
    void moreThan65000RowsHoldASecondSheet();
    void midnight();
    void midnightWithoutACallInItsFirstSecond();
    void midnightWaitsForTheGuard();
    void failedSendDoesNotHoldOffMidnight_data();
    void failedSendDoesNotHoldOffMidnight();
    void twoChangesInOneSecondKeepBothFiles();
    void thirtyMinuteAndMidnightInOneCall();
    void failedSaveAtAChangeLosesNothing();
    void endWhileAFailedCloseIsAnnouncedSavesIt_data();
    void endWhileAFailedCloseIsAnnouncedSavesIt();
    void unsavedLogFallsBackToTheLogFolder();
    void closedLogsGoToAnotherLocation_data();
    void closedLogsGoToAnotherLocation();
    void failedSaveAtTheLocationLeavesNothingThere();
    void twoWindowsTakeTheirClosedLogsToOneLocation();
    void closeWithTheSaveStillUnderWay();
    void locationsThatCannotTakeAClosedLog_data();
    void locationsThatCannotTakeAClosedLog();
    void exceptionRowsRotateToo();
};

void LogRotationTest::thirtyMinutes_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("change");
    QTest::newRow("minute boundaries, not seconds") << at(13, 10, 0, 59) << at(13, 10, 30, 0);
    QTest::newRow("on the hour") << at(13, 14, 0, 0) << at(13, 14, 30, 0);
}

void LogRotationTest::thirtyMinutes()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, change);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = start;
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.logCycle(1);
    bench.now = change.addSecs(-1);
    bench.logValue(1, 2, "2.1");  // 29 minutes: no change
    QCOMPARE(window.excel_address->text(), first);
    QCOMPARE(window.log_book().log_minutes(), int16_t(29));

    window.Timer1->setEnabled(false);
    bench.now = change;
    bench.logValue(2, 2, "2.2");
    const QString second = window.excel_address->text();
    QCOMPARE(second, bench.folder() + "/" + change.toString("MM.dd.yyyy_HH.mm.ss") + ".xls");
    QCOMPARE(bench.files(), QStringList{first});  // the old workbook is saved
    QVERIFY(window.Timer1->isEnabled());
    QVERIFY(window.excel_address->isReadOnly());
    QCOMPARE(window.log_book().log_file_start_time(), change);
    QCOMPARE(window.log_book().excel_row(), 4.0);
    QVERIFY(!window.log_book().rollover_guard());

    bench.now = change.addMSecs(500);
    bench.logValue(3, 2, "2.3");
    QCOMPARE(window.excel_address->text(), second);
    QCOMPARE(window.log_book().log_minutes(), int16_t(0));
    QVERIFY(closeAnswered(window));

    SavedWorkbook old(first);
    const int lastRow = 4 + 74 + 5 + 1;  // a cycle, then a header and one value
    QCOMPARE(old.row(lastRow), texts({"Volts1", "2.1", "2026-12-13", change.addSecs(-1).toString("HH:mm:ss")}));
    QCOMPARE(old.row(lastRow + 2), texts({"Connection Termination Timing"}));
    QCOMPARE(old.row(lastRow + 4), texts({"Stop Time:", change.toString("HH:mm:ss")}));
    SavedWorkbook fresh(second);
    QCOMPARE(fresh.row(1), texts({"Connection Established Timing"}));
    QCOMPARE(fresh.row(3), texts({"Start Time:", change.toString("HH:mm:ss")}));
    QCOMPARE(fresh.row(4), texts({"Volts2", "2.2"}));
    QCOMPARE(fresh.row(5), texts({"Volts3", "2.3"}));
    QCOMPARE(fresh.row(7), texts({"Connection Termination Timing"}));
}

void LogRotationTest::thirtyMinutesWithoutACallInTheThirtiethMinute()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 10, 0, 0);
    bench.pressConnect();
    bench.logCycle(1);
    // Nothing logged from 10:29 to 10:41 (the link was down, say).
    bench.now = at(13, 10, 41, 0);
    bench.logCycle(2);
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.13.2026_10.41.00.xls");
    // The value that caused the change opens the new workbook's first cycle.
    QCOMPARE(window.log_book().excel_sheet()->cell(4, 4).text, QString("Ip address:"));
    QCOMPARE(window.log_book().excel_sheet()->cell(9, 1).text, QString("Volts1"));
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 2);
    QCOMPARE(loggedValues(bench.files()), expectedValues(2, 69));
}

void LogRotationTest::changesComeAtTheirMillisecond_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("before");
    QTest::addColumn<QDateTime>("change");
    QTest::newRow("30 minutes") << at(13, 10, 0, 59) << at(13, 10, 29, 59, 999) << at(13, 10, 30, 0);
    QTest::newRow("midnight") << at(13, 23, 59, 50) << at(13, 23, 59, 59, 999) << at(14, 0, 0, 0);
    QTest::newRow("clock set back a day") << at(13, 10, 0, 0) << at(13, 10, 0, 1) << at(12, 10, 0, 1);
}

// The deadlines worked out beforehand fall where reading the date and time
// at every value put them.
void LogRotationTest::changesComeAtTheirMillisecond()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, before);
    QFETCH(QDateTime, change);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = start;
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.now = before;
    bench.logValue(1, 2, "1.1");
    QCOMPARE(window.excel_address->text(), first);
    bench.now = change;
    bench.logValue(2, 2, "1.2");
    QCOMPARE(window.excel_address->text(), bench.folder() + "/" + change.toString("MM.dd.yyyy_HH.mm.ss") + ".xls");
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 2);
}

void LogRotationTest::hourlyChangeAfterTheLastParameter()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.logCycle(1);
    window.log_book().set_hour_elapsed(true);
    window.Timer2->setEnabled(false);
    bench.now = bench.now.addSecs(2);
    bench.logCycle(2);
    QVERIFY(!window.log_book().hour_elapsed());
    QVERIFY(window.Timer2->isEnabled());
    QCOMPARE(window.Timer2->interval(), 36000);
    QVERIFY(window.log_book().rollover_guard());
    QVERIFY(window.Timer3->isEnabled());
    QCOMPARE(window.Timer3->interval(), 1100);
    QCOMPARE(window.log_book().query_count(), int16_t(1));
    const QString second = window.excel_address->text();
    QCOMPARE(second, bench.folder() + "/12.13.2026_14.05.11.xls");
    QCOMPARE(bench.files(), QStringList{first});

    window.Timer3->fire();
    QVERIFY(!window.log_book().rollover_guard());
    bench.logCycle(3);
    QVERIFY(closeAnswered(window));

    SavedWorkbook old(first);
    // The old workbook ends with the complete cycle: no end block.
    QCOMPARE(old.rowCount(), 4 + 2 * 74);
    QCOMPARE(old.row(4 + 2 * 74), texts({"No. Of Interrupts", cycleValue(2, 69)}));
    QVERIFY(old.isNumber(4 + 2 * 74, 2));  // the hourly row holds its value as a number too
    SavedWorkbook fresh(second);
    QCOMPARE(fresh.row(1), texts({}));
    QCOMPARE(fresh.row(3), texts({"Query", "1", "", "Port Number:", benchPortText()}));
    QCOMPARE(fresh.row(7), texts({"Volts1", cycleValue(3, 1), "2026-12-13", "14:05:11"}));
    // The session's end rows follow in the new workbook at the close.
    QCOMPARE(fresh.row(6 + 69 + 2), texts({"Connection Termination Timing"}));
    QCOMPARE(loggedValues({first, second}), expectedValues(3, 69));
}

void LogRotationTest::hourlyChangeWaitsForAValue()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString first = window.excel_address->text();
    window.log_book().set_hour_elapsed(true);
    // The block holding the last parameter gets no reply.
    const auto last = bench.cells().last();
    bench.logFailedBlock(last.first - 1, last.second, 4, false);
    QCOMPARE(window.excel_address->text(), first);
    QVERIFY(window.log_book().hour_elapsed());
    // Nor does the last parameter end a cycle on a meter without one.
    bench.logValue(last.first, last.second, "1.69");
    QVERIFY(!window.log_book().hour_elapsed());
    QVERIFY(window.excel_address->text() != first);
}

void LogRotationTest::newWorksheetPastRow65000_data()
{
    QTest::addColumn<double>("row");
    QTest::addColumn<bool>("changes");
    QTest::newRow("65000 stays") << 65000.0 << false;
    QTest::newRow("65001 changes") << 65001.0 << true;
}

void LogRotationTest::newWorksheetPastRow65000()
{
    QFETCH(double, row);
    QFETCH(bool, changes);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    window.log_book().set_excel_row(row);
    bench.logValue(2, 2, "0.2");  // not a cycle's first: never a change here
    QCOMPARE(window.log_book().excel_row(), row + 1);
    window.log_book().set_excel_row(row);
    bench.logValue(1, 2, "1.1");
    QCOMPARE(window.log_book().sheet_index(), changes ? 2 : 1);
    QCOMPARE(bench.files().contains(path), changes);  // saved at the change, still open
    QVERIFY(window.log_book().log_workbook_open());
    if (changes) {
        QCOMPARE(window.log_book().excel_row(), 6.0);
        QCOMPARE(window.log_book().excel_sheet()->cell(2, 1).text, QString("Query"));
        QCOMPARE(window.log_book().excel_sheet()->cell(6, 1).text, QString("Volts1"));
    }
    bench.logValue(2, 2, "1.2");
    QVERIFY(closeAnswered(window));
    SavedWorkbook saved(path);
    QCOMPARE(saved.sheetCount(), changes ? 2 : 1);
    saved.selectSheet(changes ? 2 : 1);
    const int first = changes ? 6 : int(row) + 6;
    QCOMPARE(saved.row(first), texts({"Volts1", "1.1", "2026-12-13", "14:05:09"}));
    QCOMPARE(saved.row(first + 1), texts({"Volts2", "1.2"}));
}

void LogRotationTest::aFullWorksheetNeverOverflows()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    window.log_book().set_excel_row(65530);
    // Twenty time-out rows mid-cycle would pass the sheet's last row.
    bench.logFailedBlock(1, 6, 40, false);
    QCOMPARE(window.log_book().sheet_index(), 2);
    QCOMPARE(window.log_book().excel_row(), 20.0);
    QCOMPARE(window.log_book().excel_sheet()->cell(1, 1).text, bench.nameAt(1, 6));
    // A full worksheet takes no further row, first parameter or not.
    window.log_book().set_excel_row(65536);
    bench.logValue(2, 2, "1.2");
    QCOMPARE(window.log_book().sheet_index(), 3);
    QCOMPARE(window.log_book().excel_row(), 1.0);
    QCOMPARE(window.log_book().excel_sheet()->cell(1, 1).text, QString("Volts2"));
}

void LogRotationTest::moreThan65000RowsHoldASecondSheet()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const QString path = window.excel_address->text();
    const int cycles = 880;  // 74 rows each: the 880th begins past row 65000
    for (int cycle = 1; cycle <= cycles; ++cycle)
        bench.logCycle(cycle);
    QCOMPARE(window.log_book().sheet_index(), 2);
    QVERIFY(closeAnswered(window));
    SavedWorkbook saved(path);
    QVERIFY(saved.isOpen());
    QCOMPARE(saved.sheetCount(), 2);
    QCOMPARE(saved.rowCount(), 4 + 879 * 74);
    saved.selectSheet(2);
    QCOMPARE(saved.row(2), texts({"Query", "880", "", "Port Number:", benchPortText()}));
    QCOMPARE(saved.row(6), texts({"Volts1", cycleValue(880, 1), "2026-12-13", "14:05:09"}));
    QCOMPARE(loggedValues({path}), expectedValues(cycles, 69));
}

void LogRotationTest::midnight()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 23, 59, 50);
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.logCycle(1);
    bench.now = at(14, 0, 0, 0);
    bench.logValue(1, 2, "2.1");  // its row ends the old workbook
    const QString second = window.excel_address->text();
    QCOMPARE(second, bench.folder() + "/12.14.2026_00.00.00.xls");
    QVERIFY(window.log_book().rollover_guard());
    QCOMPARE(window.Timer3->interval(), 1100);
    const double row = window.log_book().excel_row();
    QCOMPARE(row, 4.0 + 74 + 6);
    bench.now = at(14, 0, 0, 400);
    bench.logValue(2, 2, "2.2");
    window.Timer3->fire();
    bench.now = at(14, 0, 0, 900);
    bench.logValue(3, 2, "2.3");
    QCOMPARE(window.excel_address->text(), second);
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files(), QStringList({first, second}));
    SavedWorkbook fresh(second);
    // Row numbers go on from the old workbook's last.
    QCOMPARE(fresh.row(int(row) + 1), texts({"Volts2", "2.2"}));
    QCOMPARE(fresh.row(int(row) + 2), texts({"Volts3", "2.3"}));
    QCOMPARE(loggedValues({first, second}), (expectedValues(1, 69) << "2.1" << "2.2" << "2.3"));
}

void LogRotationTest::midnightWithoutACallInItsFirstSecond()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 23, 59, 50);
    bench.pressConnect();
    bench.logValue(1, 2, "1.1");
    bench.now = at(14, 0, 0, 0).addSecs(13);  // the reply came late
    bench.logValue(2, 2, "1.2");
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.14.2026_00.00.13.xls");
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 2);
}

void LogRotationTest::midnightWaitsForTheGuard()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 23, 59, 50);
    bench.pressConnect();
    bench.logCycle(1);
    window.log_book().set_hour_elapsed(true);
    bench.now = at(13, 23, 59, 59, 500);
    bench.logCycle(2);  // the hourly change, 0.5 s before midnight
    const QString hourly = window.excel_address->text();
    QCOMPARE(hourly, bench.folder() + "/12.13.2026_23.59.59.xls");
    bench.now = at(14, 0, 0, 200);
    bench.logValue(1, 2, "3.1");
    QCOMPARE(window.excel_address->text(), hourly);  // guarded
    window.Timer3->fire();
    bench.now = at(14, 0, 0, 700);
    bench.logValue(2, 2, "3.2");
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.14.2026_00.00.00.xls");
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 3);
    QCOMPARE(loggedValues(bench.files()), (expectedValues(2, 69) << "3.1" << "3.2"));
}

void LogRotationTest::failedSendDoesNotHoldOffMidnight_data()
{
    QTest::addColumn<bool>("byHourCount");
    QTest::newRow("hourly change after the last parameter") << false;
    QTest::newRow("hour count's change at its hundredth tick") << true;
}

void LogRotationTest::failedSendDoesNotHoldOffMidnight()
{
    QFETCH(bool, byHourCount);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 23, 45, 0);
    bench.pressConnect();
    // Nothing listens on the bench's port: the first read, refused on each
    // of its tries (the test ends the pauses between them), is lost.
    QTRY_VERIFY((end_reconnect_pause(*window.sockMain), window.request_link().timeout_flag()));
    bench.logCycle(1);
    bench.now = at(13, 23, 59, 59, 500);
    if (byHourCount) {
        const auto last = bench.cells().last();  // "No. Of Interrupts" comes next
        window.value_row = uint8_t(last.first);
        window.value_column = uint8_t(last.second);
        for (int tick = 0; tick < 100; ++tick)
            window.Timer2->fire();
    } else {
        window.log_book().set_hour_elapsed(true);
        bench.logCycle(2);
    }
    const QString hourly = window.excel_address->text();
    QCOMPARE(hourly, bench.folder() + "/12.13.2026_23.59.59.xls");
    QVERIFY(window.log_book().rollover_guard());
    // The gateway is gone and the link under the next poll closed: its send
    // fails, which stops Timer3.
    window.value_row = 1;
    window.value_column = 2;
    window.sockMain->close();
    window.send_query(0, 40);
    QVERIFY(!window.Timer3->isEnabled());
    bench.now = at(14, 0, 5, 0);
    bench.logFailedBlock(1, 2, 40, true);
    const QString newDay = bench.folder() + "/12.14.2026_00.05.00.xls";
    QCOMPARE(window.excel_address->text(), newDay);
    bench.now = at(14, 0, 5, 400);
    bench.logFailedBlock(1, 2, 40, true);
    QCOMPARE(window.excel_address->text(), newDay);
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files(), QStringList({bench.folder() + "/12.13.2026_23.45.00.xls", hourly, newDay}));
    // The call that finds the new day ends the old workbook; the next block opens the new one.
    SavedWorkbook saved(newDay);
    int lostRows = 0;
    for (int row = 1; row <= saved.rowCount(); ++row)
        lostRows += saved.text(row, 2) == "DEVICE DISCONNECTED";
    QCOMPARE(lostRows, 20);
}

void LogRotationTest::twoChangesInOneSecondKeepBothFiles()
{
    // The 30-minute change and the hourly change fall on one value.
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 13, 35, 9);
    bench.pressConnect();
    bench.logCycle(1);
    window.log_book().set_hour_elapsed(true);
    const auto last = bench.cells().last();
    bench.now = at(13, 14, 5, 9);
    bench.logValue(last.first, last.second, "2.69");
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.13.2026_14.05.09_2.xls");
    bench.logCycle(3);
    QVERIFY(closeAnswered(window));
    const QStringList files = bench.files();
    QCOMPARE(files, QStringList({bench.folder() + "/12.13.2026_13.35.09.xls",
                                 bench.folder() + "/12.13.2026_14.05.09.xls",
                                 bench.folder() + "/12.13.2026_14.05.09_2.xls"}));
    QCOMPARE(loggedValues(files), (expectedValues(1, 69) << "2.69" << expectedValues(3, 69).mid(138)));
    SavedWorkbook middle(files[1]);
    QCOMPARE(middle.row(1), texts({"Connection Established Timing"}));
    QCOMPARE(middle.row(4), texts({"No. Of Interrupts", "2.69"}));
}

void LogRotationTest::thirtyMinuteAndMidnightInOneCall()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 23, 30, 0);
    bench.pressConnect();
    bench.logValue(1, 2, "1.1");
    bench.now = at(14, 0, 0, 0);
    bench.logValue(2, 2, "1.2");
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.14.2026_00.00.00.xls");
    QVERIFY(!window.log_book().rollover_guard());  // no second change in the same call
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 2);
    QCOMPARE(loggedValues(bench.files()), QStringList({"1.1", "1.2"}));
}

void LogRotationTest::failedSaveAtAChangeLosesNothing()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 10, 0, 0);
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.logCycle(1);
    {
        FileSizeLimit full(512);
        bench.now = at(13, 10, 30, 0);
        bench.logCycle(2);  // the change cannot save the old workbook
        bench.now = at(13, 11, 0, 0);
        bench.logCycle(3);  // nor the next one
        window.log_book().finish_log_saves();
    }
    QCOMPARE(bench.messages.size(), 1);  // told once, not at every save
    QVERIFY(bench.messages.first().contains("LOG NOT SAVED"));
    QVERIFY(bench.messages.first().contains(first));
    QVERIFY(!window.ipaddress_check_for_3x->isHidden());
    QVERIFY(window.ipaddress_check_for_3x->text().contains("LOG NOT SAVED"));
    QVERIFY(bench.files().isEmpty());
    // No half-written file either: only the names taken, by a workbook
    // without a cell, or by an empty file once the disk had no room for one.
    QCOMPARE(bench.entries(), QStringList({"12.13.2026_10.00.00.xls", "12.13.2026_10.30.00.xls",
                                           "12.13.2026_11.00.00.xls"}));
    QVERIFY(SavedWorkbook(first).holdsNoCell());
    QCOMPARE(QFileInfo(bench.folder() + "/12.13.2026_10.30.00.xls").size(), 0);
    QCOMPARE(window.log_book().unsaved_logs().size(), size_t(2));

    // The next save point saves them all.
    bench.now = at(13, 11, 30, 0);
    bench.logCycle(4);
    QCOMPARE(bench.files().size(), 3);
    QCOMPARE(bench.entries().size(), 4);
    QVERIFY(window.log_book().log_save_report().isEmpty());
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 4);
    QCOMPARE(loggedValues(bench.files()), expectedValues(4, 69));
}

void LogRotationTest::endWhileAFailedCloseIsAnnouncedSavesIt_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("page 0") << "page 0";
    QTest::newRow("30 minutes") << "30 minutes";
    QTest::newRow("hour") << "hour";
    QTest::newRow("midnight") << "midnight";
}

// The save of a closed log fails, and while the box that reports it waits,
// the program is ended from outside (a signal, the display lost): the end
// finds the closed log and saves it.
void LogRotationTest::endWhileAFailedCloseIsAnnouncedSavesIt()
{
    QFETCH(QString, close);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = close == "midnight" ? at(13, 23, 59, 50) : at(13, 10, 0, 0);
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.logCycle(1);
    std::optional<FileSizeLimit> full(std::in_place, 512);
    int boxes = 0;
    bool endSavedAll = false;
    message_box::install([&](const QString&, const QString&) {
        ++boxes;
        full.reset();  // room again by the time the end comes
        endSavedAll = window.end_unattended();
    });
    if (close == "page 0") {
        window.SSTab1->setCurrentPage(0);
    } else if (close == "30 minutes") {
        bench.now = at(13, 10, 30, 0);
        bench.logValue(1, 2, "2.1");
    } else if (close == "hour") {
        window.log_book().set_hour_elapsed(true);
        bench.logCycle(2);
    } else {
        bench.now = at(14, 0, 0, 0);
        bench.logValue(1, 2, "2.1");
    }
    QVERIFY(window.excel_address->text() != first || close == "page 0");
    window.log_book().finish_log_saves();
    QCOMPARE(boxes, 1);
    QVERIFY(endSavedAll);
    QCOMPARE(loggedValues({first}).mid(0, 69), expectedValues(1, 69));
}

void LogRotationTest::unsavedLogFallsBackToTheLogFolder()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 10, 0, 0);
    const QString typed = bench.home() + "/missing/feeder.xls";
    window.excel_address->setText(typed);
    bench.pressConnect();
    bench.logCycle(1);
    bench.now = at(13, 10, 30, 0);
    bench.logCycle(2);
    window.log_book().finish_log_saves();
    QCOMPARE(bench.messages.size(), 1);
    QVERIFY(bench.messages.first().contains(typed));
    QCOMPARE(window.log_book().unsaved_logs().size(), size_t(1));
    // Its own place still fails at the next save point: the log folder takes
    // it, under the next name free when that failure is known.
    bench.now = at(13, 11, 0, 0);
    bench.logCycle(3);
    window.log_book().finish_log_saves();
    QVERIFY(window.log_book().unsaved_logs().empty());
    QVERIFY(window.log_book().log_save_report().isEmpty());
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.13.2026_11.00.00.xls");
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files(), QStringList({bench.folder() + "/12.13.2026_10.30.00.xls",
                                         bench.folder() + "/12.13.2026_11.00.00.xls",
                                         bench.folder() + "/12.13.2026_11.00.00_2.xls"}));
    SavedWorkbook first(bench.files()[2]);
    QCOMPARE(first.row(2), texts({"Connection Established Timing"}));
    QCOMPARE(loggedValues({bench.files()[2], bench.files()[0], bench.files()[1]}), expectedValues(3, 69));
    QCOMPARE(bench.messages.size(), 1);
}

void LogRotationTest::closedLogsGoToAnotherLocation_data()
{
    QTest::addColumn<bool>("nameTakenThere");
    QTest::addColumn<bool>("nextSession");
    QTest::newRow("at the close") << false << false;
    QTest::newRow("at the close, its name taken there") << true << false;
    QTest::newRow("at the periodic save of the next session") << false << true;
}

// The log folder can no longer be written at all (a file stands in its place):
// the workbook closed at the 30-minute change cannot be saved there, so the
// Location the operator then enters takes it too, under its own name.
void LogRotationTest::closedLogsGoToAnotherLocation()
{
    QFETCH(bool, nameTakenThere);
    QFETCH(bool, nextSession);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString firstName = closeFirstLogUnsavable(bench);
    QVERIFY(!firstName.isEmpty());
    window.log_book().finish_log_saves();
    QCOMPARE(window.log_book().unsaved_logs().size(), size_t(1));
    QVERIFY(!window.close());
    QVERIFY(bench.messages.last().endsWith("enter another Location, then close it again."));

    const QString elsewhere = bench.home() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    const QByteArray theirs("another tool's file");
    if (nameTakenThere) {
        QFile taken(elsewhere + "/" + firstName);
        QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write(theirs) > 0);
    }
    window.excel_address->setText(elsewhere + "/feeder.xls");
    if (nextSession) {
        bench.pressConnect();
        window.log_book().log_save_timer().fire();
        window.log_book().finish_log_saves();
        QVERIFY(window.log_book().unsaved_logs().empty());
    }
    QVERIFY(closeAnswered(window));
    QVERIFY(window.log_book().log_save_report().isEmpty());

    const QString closedLog = elsewhere + "/" + (nameTakenThere ? firstName.chopped(4) + "_2.xls" : firstName);
    QCOMPARE(loggedValues({closedLog, elsewhere + "/feeder.xls"}), expectedValues(2, 69));
    QCOMPARE(QDir(elsewhere).count(), uint(nameTakenThere ? 5 : 4));  // ".", "..", and the logs
    if (nameTakenThere) {
        QFile taken(elsewhere + "/" + firstName);
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), theirs);
    }
    QVERIFY(QFileInfo(bench.folder()).isFile());
}

// The Location's folder has no room at first: the closed workbook's save
// there fails and takes back the name it took; with room again, it lands
// there under its own name, not a "_2" one beside no other.
void LogRotationTest::failedSaveAtTheLocationLeavesNothingThere()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString firstName = closeFirstLogUnsavable(bench);
    QVERIFY(!firstName.isEmpty());
    window.log_book().finish_log_saves();
    QVERIFY(!window.close());

    const QString elsewhere = bench.home() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    window.excel_address->setText(elsewhere + "/feeder.xls");
    {
        FileSizeLimit full(512);
        QVERIFY(!window.close());
    }
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(window.log_book().unsaved_logs().size(), size_t(1));

    QVERIFY(closeAnswered(window));
    expectBothLogsIn(elsewhere, firstName);
}

// Two tool windows on one log folder that can no longer be written, each with
// two closed workbooks unsaved, two of them under one name (taken where no
// file could hold it): one Location's folder takes all four, none replacing
// another, every value once.
void LogRotationTest::twoWindowsTakeTheirClosedLogsToOneLocation()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const auto other = bench.anotherWindow(40);
    int otherCycle = 0;
    const auto logOther = [&] {
        other->ListView1->setText(1, 2, cycleValue(7, ++otherCycle));
        other->value_row = 1;
        other->value_column = 2;
        other->request_link().set_timeout_flag(false);
        other->log_value();
    };
    bench.now = at(13, 10, 0, 0);
    bench.pressConnect();
    other->cmdConnect_Click();
    bench.logCycle(1);
    logOther();
    QVERIFY(blockLogFolder(bench));
    for (const int minute : {30, 60}) {
        bench.now = at(13, 10 + minute / 60, minute % 60, 0);
        bench.logCycle(minute / 30 + 1);
        logOther();
    }
    window.log_book().finish_log_saves();
    other->log_book().finish_log_saves();
    QCOMPARE(window.log_book().unsaved_logs().size(), size_t(2));
    QCOMPARE(other->log_book().unsaved_logs().size(), size_t(2));

    const QString elsewhere = bench.home() + "/elsewhere/";
    QVERIFY(QDir().mkpath(elsewhere));
    window.excel_address->setText(elsewhere + "one.xls");
    other->excel_address->setText(elsewhere + "two.xls");
    QVERIFY(closeAnswered(window));
    QVERIFY(closeAnswered(*other));

    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             QStringList({"12.13.2026_10.00.00.xls", "12.13.2026_10.00.00_2.xls", "12.13.2026_10.30.00.xls",
                          "12.13.2026_10.30.00_2.xls", "one.xls", "two.xls"}));
    QCOMPARE(loggedValues({elsewhere + "12.13.2026_10.00.00.xls", elsewhere + "12.13.2026_10.30.00.xls",
                           elsewhere + "one.xls"}),
             expectedValues(3, 69));
    QCOMPARE(loggedValues({elsewhere + "12.13.2026_10.00.00_2.xls", elsewhere + "12.13.2026_10.30.00_2.xls",
                           elsewhere + "two.xls"}),
             QStringList({cycleValue(7, 1), cycleValue(7, 2), cycleValue(7, 3)}));
}

// The window is closed while the save of the workbook closed at the change is
// still under way: when it fails, the Location in the box takes it at once.
void LogRotationTest::closeWithTheSaveStillUnderWay()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString firstName = closeFirstLogUnsavable(bench);
    QVERIFY(!firstName.isEmpty());
    const QString elsewhere = bench.home() + "/elsewhere/";
    QVERIFY(QDir().mkpath(elsewhere));
    window.excel_address->setText(elsewhere + "feeder.xls");
    QVERIFY(closeAnswered(window));
    expectBothLogsIn(elsewhere, firstName);
}

void LogRotationTest::locationsThatCannotTakeAClosedLog_data()
{
    QTest::addColumn<QString>("location");  // "~" for the home folder
    QTest::newRow("relative: in the log folder") << "feeder.xls";
    QTest::newRow("in the log folder") << "~/TARVEX_LOG_FILES/feeder.xls";
    QTest::newRow("in a folder that does not exist") << "~/missing/feeder.xls";
}

// The log folder cannot be written, and the Location entered is no way out:
// the close is refused, nothing is created anywhere, and the workbook kept
// still goes to a Location that works.
void LogRotationTest::locationsThatCannotTakeAClosedLog()
{
    QFETCH(QString, location);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const QString firstName = closeFirstLogUnsavable(bench);
    QVERIFY(!firstName.isEmpty());
    window.excel_address->setText(location.replace("~", bench.home()));
    QVERIFY(!window.close());
    QCOMPARE(QDir(bench.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"TARVEX_LOG_FILES"}));
    QCOMPARE(window.log_book().unsaved_logs().size(), size_t(1));

    const QString elsewhere = bench.home() + "/elsewhere/";
    QVERIFY(QDir().mkpath(elsewhere));
    window.excel_address->setText(elsewhere + "feeder.xls");
    QVERIFY(closeAnswered(window));
    expectBothLogsIn(elsewhere, firstName);
}

void LogRotationTest::exceptionRowsRotateToo()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.now = at(13, 10, 0, 0);
    bench.pressConnect();
    const QString first = window.excel_address->text();
    bench.logException(4, 1, 2, 40, 2);
    bench.now = at(13, 10, 30, 0);
    bench.logException(4, 1, 2, 40, 2);
    QVERIFY(window.excel_address->text() != first);
    QVERIFY(bench.files().contains(first));
    // A worksheet that fills with exception rows goes on in a new one.
    window.log_book().set_excel_row(65530);
    bench.logException(1, 1, 2, 40, 2);
    QCOMPARE(window.log_book().sheet_index(), 2);
    QCOMPARE(window.log_book().excel_row(), 20.0);
    bench.now = at(13, 23, 45, 0);
    bench.logException(5, 1, 2, 40, 2);
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.13.2026_23.45.00.xls");
    bench.now = at(14, 0, 0, 1);
    bench.logException(1, 21, 2, 4, 3);
    QCOMPARE(window.excel_address->text(), bench.folder() + "/12.14.2026_00.00.01.xls");
    QVERIFY(closeAnswered(window));
    QCOMPARE(bench.files().size(), 4);
}

QTEST_MAIN(LogRotationTest)
#include "test_log_rotation.moc"
