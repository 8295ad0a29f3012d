// The rows of the poll cycles as the saved workbook shows them: the cycle
// header, one row per value, the time-out rows and the exception rows.
#include "excel_log/workbook.h"
#include "log_fixture.h"
#include "meter_link/poller.h"

#include <QProcess>
#include <cmath>

namespace {
// Pads an expected row with empty strings up to five cells, columns A to E, so it can be compared
// whole with a saved row. For example, texts({"Volts2", "231.25"}) gives Volts2, 231.25 and three
// empty cells. A list of five or more is left as it is.
QStringList texts(std::initializer_list<QString> cells)
{
    QStringList row(cells);
    while (row.size() < 5)
        row.append(QString());
    return row;
}

// The date and time that the tests expect on the first value row of each cycle. Only that row
// carries them.
const QString kDate = QStringLiteral("2026-12-13");
const QString kTime = QStringLiteral("14:05:09");

// Saves the open workbook the way closing the window does and opens the file.
std::unique_ptr<SavedWorkbook> closeAndRead(LogBench& bench)
{
    // The path is read while the window is still open, so the saved file can be opened again after
    // the close.
    const QString path = bench.window->excel_address->text();
    // A refused close gives a null pointer. Every caller checks `saved &&` first, so a refused
    // close fails the test instead of crashing it.
    if (!bench.window->close())
        return {};
    return std::make_unique<SavedWorkbook>(path);
}

// A workbook opened as the hourly check opens one: no session block, and
// excel_row at its start value.
void openFreshWorkbook(LogBench& bench)
{
    // The address field is given the log book's own file name, so the close saves to the file that
    // create_excel_log opened.
    MainWindow& window = *bench.window;
    window.excel_address->setText(window.log_book().log_file_name());
    window.log_book().create_excel_log();
    // Checks that creating the workbook wrote nothing. The next row logged then lands where a
    // workbook with no session block would put it.
    QCOMPARE(window.log_book().excel_row(), 1.0);
}
}  // namespace

// QtTest runs each slot once per row of its `_data` slot. QFETCH reads that row's columns by the
// names given in addColumn.
class LogRowsTest : public QObject {
    Q_OBJECT
private slots:
    void firstValueOfTheRunGetsTheCycleHeader();
    void wholeCycles_data();
    void wholeCycles();
    void failedBlock_data();
    void failedBlock();
    void failedRowsStopAtTheRowLimit();
    void fillerEntryIsLoggedAsItIs();
    void valueTextsThatReadAsNumbers_data();
    void valueTextsThatReadAsNumbers();
    void valueCellsAsXlrdReadsThem();
    void harmonicsAndEnergyPages_data();
    void harmonicsAndEnergyPages();
    void otherPagesLogNothing_data();
    void otherPagesLogNothing();
    void callsWithoutWorkbookDoNothing();
    void exceptionPerValueRows_data();
    void exceptionPerValueRows();
    void exceptionAtFirstStep();
    void exceptionOpensFreshWorksheet_data();
    void exceptionOpensFreshWorksheet();
    void exceptionCodesWithoutRows_data();
    void exceptionCodesWithoutRows();
    void exceptionNamesByPage_data();
    void exceptionNamesByPage();
};

// Row 5 gets the IP line, row 6 the query count, row 7 the response count and row 9 the column
// titles. Row 8 stays blank. The value goes in row 10. The header writes the current query count
// (1) and then raises it, which is why the count reads 2 afterwards.
void LogRowsTest::firstValueOfTheRunGetsTheCycleHeader()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logValue(1, 2, "230.5");
    bench.logValue(2, 2, "231.25");
    QCOMPARE(window.log_book().query_count(), int16_t(2));
    // logValue writes at the row it is given and does not move value_row on.
    QCOMPARE(window.value_row, uint8_t(2));  // left where the caller put it

    const Worksheet& sheet = *window.log_book().excel_sheet();
    // Header labels and their values are bold at 12 points, the column titles at row 9 are bold at
    // 10 points, and the value row below them is not bold.
    const std::initializer_list<std::pair<int, int>> headerCells{{5, 4}, {5, 5}, {6, 1}, {6, 2},
                                                                 {6, 4}, {6, 5}, {7, 1}, {7, 2}};
    for (const auto& [row, column] : headerCells) {
        QVERIFY2(sheet.cell(row, column).bold, qPrintable(QString("%1,%2").arg(row).arg(column)));
        QCOMPARE(sheet.cell(row, column).pointSize, 12);
    }
    for (int column = 1; column <= 4; ++column) {
        QVERIFY(sheet.cell(9, column).bold);
        QCOMPARE(sheet.cell(9, column).pointSize, 10);
    }
    QVERIFY(!sheet.cell(10, 1).bold && !sheet.cell(10, 3).bold);

    // Everything from here on is read back from the file written by the close, not from the
    // in-memory sheet.
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QCOMPARE(saved->row(5), texts({"", "", "", "Ip address:", "127.0.0.1"}));
    QCOMPARE(saved->row(6), texts({"Query", "1", "", "Port Number:", benchPortText()}));
    QCOMPARE(saved->row(7), texts({"response ", "1"}));
    QCOMPARE(saved->row(8), texts({}));
    QCOMPARE(saved->row(9), texts({"Parameter ", "Value", "Date", "Time"}));
    QCOMPARE(saved->row(10), texts({"Volts1", "230.5", kDate, kTime}));
    // Date and time must be stored as real date and time cells, not as text that only looks like
    // them.
    QCOMPARE(saved->type(10, 3), int(FREEXL_CELL_DATE));
    QCOMPARE(saved->type(10, 4), int(FREEXL_CELL_TIME));
    // The second value of the cycle has no date or time.
    QCOMPARE(saved->row(11), texts({"Volts2", "231.25"}));
}

// Each meter code is paired with the name that the last cell of its list must carry.
void LogRowsTest::wholeCycles_data()
{
    QTest::addColumn<int>("meterCode");
    QTest::addColumn<QString>("lastParameter");
    QTest::newRow("family_base") << 40 << "No. Of Interrupts";
    QTest::newRow("family_NewQM") << 180 << "No. Of Interrupts";
    QTest::newRow("family_1") << 100 << "Relay Output 2 Status";
    QTest::newRow("family_2") << 120 << "Relay Output 2 Status";
    QTest::newRow("family_DR62XX") << 200 << "Timer 2 No. of Cycles";
}

// Each cycle takes five header rows plus one row per value. For n cells, cycle 1's header starts
// at row 5 and cycle 2's at 5 + (5 + n) = 10 + n. Within a cycle, the query row is header + 1, the
// response row header + 2, and the first value header + 5.
void LogRowsTest::wholeCycles()
{
    QFETCH(int, meterCode);
    QFETCH(QString, lastParameter);
    LogBench bench(meterCode);
    bench.pressConnect();
    const auto cells = bench.cells();
    // Checks the list's first and last names before any logging, so a wrong list fails here rather
    // than in the row checks.
    QCOMPARE(bench.nameAt(cells.first().first, cells.first().second), QString("Volts1"));
    QCOMPARE(bench.nameAt(cells.last().first, cells.last().second), lastParameter);
    bench.logCycle(1);
    bench.logCycle(2);
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());

    const int n = int(cells.size());
    for (int cycle = 1; cycle <= 2; ++cycle) {
        const int header = 5 + (cycle - 1) * (5 + n);
        QCOMPARE(saved->row(header + 1), texts({"Query", QString::number(cycle), "", "Port Number:", benchPortText()}));
        QCOMPARE(saved->row(header + 2), texts({"response ", QString::number(cycle)}));
        for (int i = 0; i < n; ++i) {
            const int row = header + 5 + i;
            const QString name = bench.nameAt(cells[i].first, cells[i].second);
            const QString value = cycleValue(cycle, i + 1);
            // Only the first value of each cycle carries the date and time.
            QCOMPARE(saved->row(row), i == 0 ? texts({name, value, kDate, kTime}) : texts({name, value}));
        }
    }
    // Then the end rows of the close.
    QCOMPARE(saved->row(5 + 2 * (5 + n) + 1), texts({"Connection Termination Timing"}));
}

// linkDown picks between a poll that got no reply and a send that failed. reason is the text
// written in place of every value of the block.
void LogRowsTest::failedBlock_data()
{
    QTest::addColumn<bool>("linkDown");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no reply") << false << "TIMEOUT ENCOUNTERED";
    QTest::newRow("send failed") << true << "DEVICE DISCONNECTED";
}

// A block starting at row 1 with a length of 40 writes twenty rows, names 1 to 20, each holding
// the reason text. value_row then ends one past them at 21, and length is used up to 0.
void LogRowsTest::failedBlock()
{
    QFETCH(bool, linkDown);
    QFETCH(QString, reason);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logFailedBlock(1, 2, 40, linkDown);
    QCOMPARE(window.value_row, uint8_t(21));
    QCOMPARE(window.length, int16_t(0));
    // The time-out flag is not cleared by the logging call.
    QVERIFY(window.request_link().timeout_flag());  // left for the caller
    // No length left: no row at all.
    const double row = window.log_book().excel_row();
    // The same call with a length of 0 must leave excel_row where it was.
    bench.logFailedBlock(21, 2, 0, linkDown);
    QCOMPARE(window.log_book().excel_row(), row);

    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QCOMPARE(saved->row(6), texts({"Query", "1", "", "Port Number:", benchPortText()}));
    QCOMPARE(saved->row(10), texts({"Volts1", reason, kDate, kTime}));
    for (int i = 2; i <= 20; ++i)
        QCOMPARE(saved->row(9 + i), texts({bench.nameAt(i, 2), reason}));
    // The value rows take rows 10 to 29, so the close's end block starts below them.
    QCOMPARE(saved->row(31), texts({"Connection Termination Timing"}));
}

// Five values from row 25 run past row 27, the list's last row. value_row stops at 27 and the last
// name repeats: 25, 26, 27, 27, 27.
void LogRowsTest::failedRowsStopAtTheRowLimit()
{
    LogBench bench(80);  // 27 rows
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.logFailedBlock(25, 2, 10, false);
    // The limit holds value_row at 27 instead of letting it reach 30.
    QCOMPARE(window.value_row, uint8_t(27));
    // Past the end of a column group the names are empty.
    bench.logFailedBlock(14, 10, 8, false);
    // Column 10 has no limit at row 14: four values move value_row from 14 to 18. Only the first
    // two rows have names.
    QCOMPARE(window.value_row, uint8_t(18));
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    const QString last = bench.nameAt(27, 2);
    QStringList names;
    // Rows 5 to 9 come from the first block and rows 10 to 13 from the second.
    for (int row = 5; row <= 13; ++row)
        names.append(saved->text(row, 1));
    QCOMPARE(names, QStringList({bench.nameAt(25, 2), bench.nameAt(26, 2), last, last, last, bench.nameAt(14, 10),
                                 "No. Of Interrupts", "", ""}));
    QCOMPARE(saved->row(13), texts({"", "TIMEOUT ENCOUNTERED"}));
}

// Looks for the list's first cell named "-" and logs a value there. That cell is not the list's
// first cell, so no cycle header comes before it and the row lands at 5.
void LogRowsTest::fillerEntryIsLoggedAsItIs()
{
    LogBench bench(100);
    bench.pressConnect();
    QPair<int, int> filler{0, 0};
    for (const auto& cell : bench.cells())
        if (bench.nameAt(cell.first, cell.second) == "-") {
            filler = cell;
            break;
        }
    // Fails if meter 100's list has no "-" entry at all.
    QVERIFY(filler.first > 0);
    bench.logValue(filler.first, filler.second, "0");
    const auto saved = closeAndRead(bench);
    QCOMPARE(saved->row(5), texts({"-", "0"}));
}

void LogRowsTest::valueTextsThatReadAsNumbers_data()
{
    // number: what the cell must hold; NaN: the text stays a text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    // NaN marks the rows whose text must be stored as text rather than as a number.
    const double text = qQNaN();
    QTest::newRow("float") << "229.2057" << 229.2057;
    QTest::newRow("negative") << "-0.5" << -0.5;
    QTest::newRow("tenth") << "0.1" << 0.1;
    QTest::newRow("15 digits") << "0.123456789012345" << 0.123456789012345;
    QTest::newRow("exponent, as the lists show it") << "1e+20" << 1e20;
    QTest::newRow("exponent, upper case") << "1E+20" << 1e20;
    QTest::newRow("negative exponent") << "-2.5e-07" << -2.5e-7;
    QTest::newRow("exponent without sign") << "3E5" << 3e5;
    QTest::newRow("not-a-number sentinel") << "9999999999" << 9999999999.0;
    QTest::newRow("32-bit integer") << "1137206231" << 1137206231.0;
    QTest::newRow("lowest 32-bit integer") << "-2147483648" << -2147483648.0;
    QTest::newRow("zero") << "0" << 0.0;
    // Negative zero is expected back as positive zero; the signbit check below enforces it.
    QTest::newRow("negative zero") << "-0" << 0.0;
    QTest::newRow("plus sign") << "+5" << 5.0;
    QTest::newRow("no leading digit") << ".5" << 0.5;
    QTest::newRow("no digit after the point") << "5." << 5.0;
    // The largest finite double still reads as a number. 1e400 below overflows a double, so it
    // stays text.
    QTest::newRow("largest double") << "1.7976931348623157e308" << 1.7976931348623157e308;

    QTest::newRow("filler") << "-" << text;
    QTest::newRow("time-out") << "TIMEOUT ENCOUNTERED" << text;
    QTest::newRow("link down") << "DEVICE DISCONNECTED" << text;
    QTest::newRow("exception") << "Exception : 02 Illegal Data Address" << text;
    QTest::newRow("name") << "Volts1" << text;
    QTest::newRow("inf") << "inf" << text;
    QTest::newRow("negative inf") << "-inf" << text;
    QTest::newRow("nan") << "nan" << text;
    QTest::newRow("beyond a double") << "1e400" << text;
    QTest::newRow("hexadecimal") << "0x10" << text;
    QTest::newRow("decimal comma") << "1,5" << text;
    QTest::newRow("thousands separator") << "1,000" << text;
    QTest::newRow("leading blank") << " 5" << text;
    QTest::newRow("trailing blank") << "5 " << text;
    QTest::newRow("two points") << "1.2.3" << text;
    QTest::newRow("point alone") << "." << text;
    QTest::newRow("two signs") << "+-1" << text;
    QTest::newRow("exponent without digits") << "1e+" << text;
    QTest::newRow("exponent alone") << "e5" << text;
    QTest::newRow("unit") << "5V" << text;
    // A digit outside ASCII must not be read as a number.
    QTest::newRow("other digits") << QString::fromUtf8("\u0665") << text;
}

void LogRowsTest::valueTextsThatReadAsNumbers()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    LogBench bench(40);
    bench.pressConnect();
    bench.logValue(2, 2, text);  // Volts2: a row of A and B only, in row 5
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QCOMPARE(saved->text(5, 1), QString("Volts2"));
    if (qIsNaN(number)) {
        // Text is expected as a shared-string cell holding the exact logged text.
        QCOMPARE(saved->type(5, 2), int(FREEXL_CELL_SST_TEXT));
        QCOMPARE(saved->text(5, 2), text);
    } else {
        // The failure message shows the cell type that was found instead.
        QVERIFY2(saved->isNumber(5, 2), qPrintable(QString::number(saved->type(5, 2))));
        // Exactly the double that strtod gives for the text.
        QCOMPARE(saved->number(5, 2), number);
        // The cell may be negative only when the expected number is. This is what rejects a stored
        // -0.
        QVERIFY(!std::signbit(saved->number(5, 2)) || number < 0);
    }
}

// The script prints, for each row from row 5 on, the 1-based row number, xlrd's cell type, the
// value and the name of the cell's number format.
void LogRowsTest::valueCellsAsXlrdReadsThem()
{
    // A second reader of another make (python3-xlrd): cell type, value and
    // number format of column B.
    const char script[] = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
for r in range(4, sheet.nrows):
    cell = sheet.cell(r, 1)
    print(r + 1, cell.ctype, repr(cell.value), book.format_map[book.xf_list[cell.xf_index].format_key].format_str)
)";
    QProcess probe;
    // Checks that xlrd can be imported, and skips the test when it cannot.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
    if (!probe.waitForFinished() || probe.exitCode() != 0)
        QSKIP("python3-xlrd is not installed");

    LogBench bench(40);
    bench.pressConnect();
    const QString path = bench.window->excel_address->text();
    bench.logValue(2, 2, "229.2057");
    bench.logValue(3, 2, "1137206231");
    bench.logValue(4, 2, "9999999999");
    bench.logValue(5, 2, "-");
    bench.logValue(6, 2, "-2.5e-07");
    // Closing the window writes the file that the script reads.
    QVERIFY(bench.window->close());

    QProcess reader;
    // The script is passed with -c and the workbook path becomes sys.argv[1].
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    QVERIFY(reader.waitForFinished());
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    // SkipEmptyParts drops the empty entry left by the final newline.
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Types: 1 text, 2 number; the rows after them are the close's end block.
    QCOMPARE(lines.mid(0, 5), QStringList({
                                  "5 2 229.2057 General",
                                  "6 2 1137206231.0 General",
                                  "7 2 9999999999.0 General",
                                  "8 1 '-' General",
                                  "9 2 -2.5e-07 General",
                              }));
}

// page selects the tab, first is the list's first name, and rowLimit is the list's last row.
void LogRowsTest::harmonicsAndEnergyPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("rowLimit");
    QTest::newRow("harmonics") << 4 << "VR Harmonic-1" << 62;
    QTest::newRow("energy") << 5 << "Active Energy Import" << 20;
}

// The tab is chosen before connecting and must still be current afterwards. Cycle 1 fills rows 5
// to 9 + n. The failed block from row 1 then starts a new header at 10 + n, so its first row is 15
// + n. Three values from rowLimit - 1 put the limit's name on the last row, at 19 + n.
void LogRowsTest::harmonicsAndEnergyPages()
{
    QFETCH(int, page);
    QFETCH(QString, first);
    QFETCH(int, rowLimit);
    LogBench bench(200);
    MainWindow& window = *bench.window;
    window.SSTab1->setCurrentPage(page);
    bench.pressConnect();
    QCOMPARE(window.SSTab1->currentPage(), page);
    bench.logCycle(1);
    const int n = int(bench.cells().size());
    // A block that got no reply, from the list's first cell on, then one past
    // the list's end.
    bench.logFailedBlock(1, 2, 4, false);
    bench.logFailedBlock(rowLimit - 1, 2, 6, false);
    QCOMPARE(window.value_row, uint8_t(rowLimit));
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QCOMPARE(saved->row(10), texts({first, cycleValue(1, 1), kDate, kTime}));
    QCOMPARE(saved->text(9 + n, 1), bench.nameAt(bench.cells().last().first, bench.cells().last().second));
    QCOMPARE(saved->row(10 + n + 5), texts({first, "TIMEOUT ENCOUNTERED", kDate, kTime}));
    QCOMPARE(saved->row(10 + n + 6), texts({bench.nameAt(2, 2), "TIMEOUT ENCOUNTERED"}));
    QCOMPARE(saved->text(10 + n + 9, 1), bench.nameAt(rowLimit, 2));
}

// Pages 0 and 3 should log nothing, even with the workbook open.
void LogRowsTest::otherPagesLogNothing_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("4x page") << 0;
    QTest::newRow("user-assignable page") << 3;
}

// After disconnecting, the workbook is still open, yet on these pages a value and a failed block
// move neither excel_row nor the query count.
void LogRowsTest::otherPagesLogNothing()
{
    QFETCH(int, page);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    bench.pressConnect();  // DISCONNECT: the workbook stays open
    window.SSTab1->setCurrentPage(page);
    QVERIFY(window.log_book().log_workbook_open());
    const double row = window.log_book().excel_row();
    bench.logValue(1, 2, "230.5");
    bench.logFailedBlock(1, 2, 40, false);
    QCOMPARE(window.log_book().excel_row(), row);
    QCOMPARE(window.log_book().query_count(), int16_t(1));
}

// Moving to page 0 and back to page 1 saves and closes the log. After that, none of the calls
// below may write a row or create a file.
void LogRowsTest::callsWithoutWorkbookDoNothing()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    window.SSTab1->setCurrentPage(0);  // the log is saved and closed
    window.SSTab1->setCurrentPage(1);
    QVERIFY(!window.log_book().log_workbook_open());
    const QStringList files = bench.files();
    const double row = window.log_book().excel_row();
    // A reply still in flight, a late time-out, an exception: nothing written.
    window.log_book().set_logging_off(false);
    bench.logValue(1, 2, "230.5");
    bench.logFailedBlock(1, 2, 40, false);
    bench.logException(1, 1, 2, 4, 2);
    window.log_book().closing_timing();
    window.log_book().connection_start_timing();
    window.log_book().save_and_close_log();
    QCOMPARE(window.log_book().excel_row(), row);
    QCOMPARE(bench.files(), files);
    QVERIFY(!window.log_book().log_workbook_open());
}

// dated says whether the first exception row carries the date and time. Codes 1 and 2 do at any
// step. Codes 4 and 5 off the first step do not.
void LogRowsTest::exceptionPerValueRows_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dated");
    QTest::newRow("code 1") << 1 << 2 << "Exception : 01 Illegal Function" << true;
    QTest::newRow("code 2") << 2 << 5 << "Exception : 02 Illegal Data Address" << true;
    QTest::newRow("code 4 off the first step") << 4 << 4 << "Exception : 04 Slave Device Failure" << false;
    QTest::newRow("code 5 off the first step") << 5 << 4 << "Exception : 05 Slave Device Busy" << false;
}

// With excel_row set to 40, writing starts at row 41. A length of 20 gives ten rows, 41 to 50,
// leaving excel_row at 50 and value_row at 11. The poll step is not changed.
void LogRowsTest::exceptionPerValueRows()
{
    QFETCH(int, code);
    QFETCH(int, pollStep);
    QFETCH(QString, text);
    QFETCH(bool, dated);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    window.log_book().set_excel_row(40);
    bench.logException(code, 1, 2, 20, pollStep);
    QCOMPARE(window.length, int16_t(0));
    QCOMPARE(window.value_row, uint8_t(11));
    QCOMPARE(window.log_book().excel_row(), 50.0);
    QCOMPARE(window.poller().poll_step(), uint8_t(pollStep));
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QCOMPARE(saved->row(41), dated ? texts({"Volts1", text, kDate, kTime}) : texts({"Volts1", text}));
    for (int row = 2; row <= 10; ++row)
        QCOMPARE(saved->row(40 + row), texts({bench.nameAt(row, 2), text}));
}

// At step 2, code 4 writes a cycle header and then the exception text instead of value rows. From
// excel_row 100, that is the header in rows 101 to 104, the text in 105 and a blank 106. The poll
// step goes back to 1 and the query count rises from 7 to 8. length and value_row are left
// untouched.
void LogRowsTest::exceptionAtFirstStep()
{
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    window.log_book().set_excel_row(100);
    window.log_book().set_query_count(7);
    bench.logException(4, 1, 2, 40, 2);
    QCOMPARE(window.poller().poll_step(), uint8_t(1));
    QCOMPARE(window.log_book().query_count(), int16_t(8));
    QCOMPARE(window.length, int16_t(40));
    QCOMPARE(window.value_row, uint8_t(1));
    QCOMPARE(window.log_book().excel_row(), 106.0);
    QVERIFY(window.log_book().excel_sheet()->cell(101, 4).bold);
    QCOMPARE(window.log_book().excel_sheet()->cell(102, 2).pointSize, 12);
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QCOMPARE(saved->row(101), texts({"", "", "", "Ip address:", "127.0.0.1"}));
    QCOMPARE(saved->row(102), texts({"Query", "7", "", "Port Number:", benchPortText()}));
    QCOMPARE(saved->row(103), texts({"response ", "7"}));
    QCOMPARE(saved->row(104), texts({}));
    QCOMPARE(saved->row(105), texts({"Exception : 04 Slave Device Failure"}));
    QCOMPARE(saved->row(106), texts({}));
    QCOMPARE(saved->row(108), texts({"Connection Termination Timing"}));
}

// columnA is what column A must hold from row 1 on in a workbook that had no session block.
// queryCountAdded is how much the exception raises the query count from 3.
void LogRowsTest::exceptionOpensFreshWorksheet_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<QStringList>("columnA");
    QTest::addColumn<int>("queryCountAdded");
    const QStringList start{"", "Connection Established Timing", "Start Date:", "Start Time:"};
    const QStringList header{"", "Query", "response ", ""};
    QTest::newRow("code 2, 4 registers")
        << 2 << 5 << start + header + QStringList{"Volts1", "Volts2"} << 1;
    QTest::newRow("code 4 at the first step")
        << 4 << 2 << start + header + header + QStringList{"Exception : 04 Slave Device Failure", ""} << 2;
    QTest::newRow("code 5 at step 2: no header")
        << 5 << 3 << QStringList{"", "Volts1", "Volts2"} << 0;
}

void LogRowsTest::exceptionOpensFreshWorksheet()
{
    QFETCH(int, code);
    QFETCH(int, pollStep);
    QFETCH(QStringList, columnA);
    QFETCH(int, queryCountAdded);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    openFreshWorkbook(bench);
    window.log_book().set_query_count(3);
    bench.logException(code, 1, 2, 4, pollStep);
    QCOMPARE(window.log_book().query_count(), int16_t(3 + queryCountAdded));
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    QStringList found;
    // Reads to the longer of the saved rows and the expected rows. Missing rows then show as empty
    // strings, and extra rows show up as well.
    for (int row = 1; row <= saved->rowCount() || row <= columnA.size(); ++row)
        found.append(saved->text(row, 1));
    QCOMPARE(found, columnA);
    // With two headers, the first shows the count 3 and the second the raised count 4.
    if (queryCountAdded == 2) {
        QCOMPARE(saved->text(6, 2), QString("3"));
        QCOMPARE(saved->text(10, 2), QString("4"));
    }
}

// Codes 3, 0, 6 and 11 must write no row and change no state.
void LogRowsTest::exceptionCodesWithoutRows_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("3") << 3;
    QTest::newRow("0") << 0;
    QTest::newRow("6") << 6;
    QTest::newRow("11") << 11;
}

void LogRowsTest::exceptionCodesWithoutRows()
{
    QFETCH(int, code);
    LogBench bench(40);
    MainWindow& window = *bench.window;
    bench.pressConnect();
    const double row = window.log_book().excel_row();
    bench.logException(code, 1, 2, 40, 2);
    QCOMPARE(window.log_book().excel_row(), row);
    QCOMPARE(window.length, int16_t(40));
    QCOMPARE(window.value_row, uint8_t(1));
    QCOMPARE(window.poller().poll_step(), uint8_t(2));
    QCOMPARE(window.log_book().query_count(), int16_t(1));
}

// Exception rows follow the same name limit as failed blocks, on the 3x list and on the harmonics
// and energy pages.
void LogRowsTest::exceptionNamesByPage_data()
{
    QTest::addColumn<int>("meterCode");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rowLimit");
    QTest::newRow("3x list at its limit") << 80 << 1 << 27;
    QTest::newRow("harmonics") << 200 << 4 << 62;
    QTest::newRow("energy") << 200 << 5 << 20;
}

void LogRowsTest::exceptionNamesByPage()
{
    QFETCH(int, meterCode);
    QFETCH(int, page);
    QFETCH(int, rowLimit);
    LogBench bench(meterCode);
    MainWindow& window = *bench.window;
    window.SSTab1->setCurrentPage(page);
    bench.pressConnect();
    // A code 1 exception at step 2 writes its two rows straight away, with no cycle header. The
    // first row is dated.
    bench.logException(1, 1, 2, 4, 2);
    // Four rows from rowLimit - 1: that name once, then the limit's name three times, in rows 8 to
    // 10.
    bench.logException(1, rowLimit - 1, 2, 8, 4);
    QCOMPARE(window.value_row, uint8_t(rowLimit));
    const auto saved = closeAndRead(bench);
    QVERIFY(saved && saved->isOpen());
    const QString text = "Exception : 01 Illegal Function";
    QCOMPARE(saved->row(5), texts({bench.nameAt(1, 2), text, kDate, kTime}));
    QCOMPARE(saved->row(6), texts({bench.nameAt(2, 2), text}));
    QCOMPARE(saved->row(7), texts({bench.nameAt(rowLimit - 1, 2), text}));
    for (int row = 8; row <= 10; ++row)
        QCOMPARE(saved->row(row), texts({bench.nameAt(rowLimit, 2), text}));
}

// The moc include is needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(LogRowsTest)
#include "test_log_rows.moc"
