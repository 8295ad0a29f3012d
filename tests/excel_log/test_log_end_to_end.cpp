// The log of a real session: CONNECT against the simulated gateway, two poll
// cycles, DISCONNECT, close; the file in the log folder holds both cycles,
// their values as number cells. A log that cannot be saved stays in view
// while the replies go on. The time-out rows of a mapped read name what it reads.
#include "log_fixture.h"

#include <QLabel>

#include <cmath>
#include <iterator>
#include <limits>

#include "catalogue/register_catalogue.h"
#include "support/file_size_limit.h"
#include "support/simulated_gateway.h"

class LogEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void twoCyclesReachTheFile();
    void harmonicsAndEnergyReachTheFile_data();
    void harmonicsAndEnergyReachTheFile();
    void unsavedLogStaysInView_data();
    void unsavedLogStaysInView();
    void mappedTimeOutRowsNameTheMappedMeasurements();
};

void LogEndToEndTest::twoCyclesReachTheFile()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    // A distinct value in every register pair of the base family's list, and
    // the edge cases of the conversions in a few.
    for (quint16 offset = 0; offset < 0x0100; offset += 2)
        gateway.setInputFloat(offset, float(offset / 2 + 1) + 0.25f);
    const float edges[] = {-0.0f, 1e20f, 0.1f, std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::lowest()};
    for (int i = 0; i < int(std::size(edges)); ++i)
        gateway.setInputFloat(quint16(2 + 2 * i), edges[i]);

    const QString port = QString::number(gateway.port());
    LogBench bench(40);
    MainWindow& window = *bench.window;
    window.txtPort->setText(port);
    bench.pressConnect();
    QCOMPARE(window.cmdConnect->text(), QString("DISCONNECT"));
    const QString path = window.excel_address->text();

    // Start block (rows 2 to 4), then per cycle a header and 69 values.
    const int perCycle = 5 + 69;
    QTRY_VERIFY_WITH_TIMEOUT(window.log_book().excel_row() >= 4 + 2 * perCycle, 30000);
    bench.pressConnect();  // DISCONNECT
    QVERIFY(closeAnswered(window));
    gateway.stop();

    SavedWorkbook saved(path);
    QVERIFY(saved.isOpen());
    const auto cells = bench.cells();
    QCOMPARE(cells.size(), 69);
    for (int cycle = 0; cycle < 2; ++cycle) {
        const int header = 5 + cycle * perCycle;
        QCOMPARE(saved.text(header, 4), QString("Ip address:"));
        QCOMPARE(saved.text(header, 5), QString("127.0.0.1"));
        QCOMPARE(saved.text(header + 1, 2), QString::number(cycle + 1));
        QCOMPARE(saved.text(header + 1, 5), port);
        for (int i = 0; i < cells.size(); ++i) {
            const auto& [row, column] = cells[i];
            const int logged = header + 5 + i;
            QCOMPARE(saved.text(logged, 1), bench.nameAt(row, column));
            // The value as a number a spreadsheet can compute with.
            const QString value = window.ListView1->text(row, column);
            bool reads_as_number = false;
            const double number = value.toDouble(&reads_as_number);
            QVERIFY2(reads_as_number, qPrintable(value));
            QVERIFY2(saved.isNumber(logged, 2), qPrintable(QString::number(saved.type(logged, 2))));
            QCOMPARE(saved.number(logged, 2), number);
            QCOMPARE(std::signbit(saved.number(logged, 2)), std::signbit(number + 0.0));  // "0", never -0
        }
    }
    // Volts1 is register pair 0.
    QCOMPARE(saved.number(10, 2), 1.25);
}

void LogEndToEndTest::harmonicsAndEnergyReachTheFile_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("harmonics") << 4;
    QTest::newRow("energy") << 5;
}

// The floats of the harmonics page and the longs of the energy page (their
// edges among them) are logged as the numbers their list texts read as.
void LogEndToEndTest::harmonicsAndEnergyReachTheFile()
{
    QFETCH(int, page);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    const register_catalogue& catalogue = page == 4 ? harmonics_catalogue() : long_energy_catalogue();
    const qint32 longs[] = {0, -1, 2147483647, -2147483647 - 1, 99999999};
    const float floats[] = {-0.0f, 0.1f, -1.5e20f, 49.98f, std::numeric_limits<float>::infinity()};
    int n = 0;
    for (const catalogue_entry& entry : catalogue.entries()) {
        if (page == 4)
            gateway.setInputFloat(entry.register_offset, n < 5 ? floats[n] : float(n) * 1.5f - 7.25f);
        else
            gateway.setInputInt32(entry.register_offset, n < 5 ? longs[n] : n * 1000 + 7);
        ++n;
    }

    LogBench bench(200);
    MainWindow& window = *bench.window;
    window.txtPort->setText(QString::number(gateway.port()));
    window.SSTab1->setCurrentPage(page);
    bench.pressConnect();
    QCOMPARE(window.SSTab1->currentPage(), page);
    const QString path = window.excel_address->text();
    // The start block, then two cycles of a header and the list's values.
    QTRY_VERIFY_WITH_TIMEOUT(window.log_book().excel_row() >= 4 + 2 * (5 + n), 30000);
    bench.pressConnect();  // DISCONNECT
    QVERIFY(closeAnswered(window));
    gateway.stop();

    SavedWorkbook saved(path);
    QVERIFY(saved.isOpen());
    const ReportList* list = bench.list();
    for (const catalogue_entry& entry : catalogue.entries()) {
        const QString name = list->text(entry.entry_row, entry.entry_column - 1);
        const QString value = list->text(entry.entry_row, entry.entry_column);
        bool reads_as_number = false;
        const double number = value.toDouble(&reads_as_number);
        QVERIFY2(reads_as_number, qPrintable(value));
        // A name may stand in more than one group of the list: its rows are
        // told apart by their values.
        int rows = 0;
        for (int row = 1; row <= saved.rowCount(); ++row) {
            if (saved.text(row, 1) != name || !saved.isNumber(row, 2) || saved.number(row, 2) != number)
                continue;
            ++rows;
            QCOMPARE(std::signbit(saved.number(row, 2)), std::signbit(number + 0.0));
        }
        QVERIFY2(rows >= 2, qPrintable(name + QStringLiteral(" ") + value));
    }
}

void LogEndToEndTest::unsavedLogStaysInView_data()
{
    QTest::addColumn<bool>("closedLog");
    QTest::newRow("the open log") << false;
    QTest::newRow("a log closed at the 30-minute change") << true;
}

namespace {
// Counts what reaches a widget: its shows and hides, its tool tip set.
class WidgetChanges : public QObject {
public:
    explicit WidgetChanges(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ToolTipChange)
            ++count;
        return false;
    }
};
}  // namespace

// A save fails (no room on the disk): the status box says so until the next
// good row makes way for the reply, whose end empties it; the mark beside the
// options stays until a save succeeds. Rows that come in while the failure
// stands touch neither: a standing report is not set again.
void LogEndToEndTest::unsavedLogStaysInView()
{
    QFETCH(bool, closedLog);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    LogBench bench(40);
    MainWindow& window = *bench.window;
    const auto* mark = window.findChild<QLabel*>("log_not_saved");
    QVERIFY(!mark || mark->isHidden());
    window.txtPort->setText(QString::number(gateway.port()));
    bench.pressConnect();
    const int perCycle = 5 + 69;
    QTRY_VERIFY_WITH_TIMEOUT(window.log_book().excel_row() >= 4 + perCycle, 30000);
    {
        FileSizeLimit full(512);
        if (closedLog) {
            bench.now = bench.now.addSecs(30 * 60);
            QTRY_COMPARE_WITH_TIMEOUT(window.log_book().unsaved_logs().size(), size_t(1), 30000);
        } else {
            window.log_book().log_save_timer().fire();
            window.log_book().finish_log_saves();
            QVERIFY(window.log_book().open_log_save_failed());
        }
    }
    QCOMPARE(bench.messages.size(), 1);
    QVERIFY(bench.messages.first().contains("LOG NOT SAVED"));

    // Good replies go on: the status box makes way, the mark does not.
    QTRY_VERIFY_WITH_TIMEOUT(window.ipaddress_check_for_3x->isHidden(), 30000);
    int statusTexts = 0;
    WidgetChanges statusBox(*window.ipaddress_check_for_3x);
    WidgetChanges markChanges(*window.log_not_saved);
    QObject::connect(window.ipaddress_check_for_3x, &TextBox::Change, &statusBox, [&statusTexts] { ++statusTexts; });
    const double row = window.log_book().excel_row();
    QTRY_VERIFY_WITH_TIMEOUT(window.log_book().excel_row() >= row + perCycle, 30000);
    QVERIFY(window.ipaddress_check_for_3x->isHidden());
    QCOMPARE(statusTexts, 0);
    QCOMPARE(statusBox.count, 0);
    QCOMPARE(markChanges.count, 0);
    QCOMPARE(window.ipaddress_check_for_3x->text(), QString());
    QVERIFY2(mark && !mark->isHidden(), "nothing in view says that the log is not saved");
    QVERIFY2(mark->text().startsWith("LOG NOT SAVED"), qPrintable(mark->text()));
    QCOMPARE(mark->text(), window.log_book().log_save_report());

    // With room again, the next save point saves it, and the mark goes.
    window.log_book().log_save_timer().fire();
    window.log_book().finish_log_saves();
    QVERIFY(window.log_book().unsaved_logs().empty());
    QVERIFY(!window.log_book().open_log_save_failed());
    QVERIFY(mark->isHidden());
    QCOMPARE(bench.messages.size(), 1);
}

// A mapped read left unanswered: its time-out rows name the measurements
// assigned, as the rows of an answered mapped read name its values, in the
// same order, wherever the list's cursor stood.
void LogEndToEndTest::mappedTimeOutRowsNameTheMappedMeasurements()
{
    constexpr int code = 40;
    const register_catalogue& catalogue = catalogue_of(*family_of(code));
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    // Twenty measurements outside rows 1 to 20 of the first column group,
    // assigned in reverse list order.
    QList<const catalogue_entry*> assigned;
    for (const catalogue_entry* entry : catalogue.choice_list())
        if (entry->entry_column != 2 || entry->entry_row > 20)
            assigned.prepend(entry);
    assigned = assigned.mid(0, 20);
    for (int slot = 0; slot < 20; ++slot) {
        gateway.setHoldingRegister(quint16(512 + slot), assigned[slot]->register_offset);
        gateway.setInputFloat(quint16(0x0200 + 2 * slot), float(slot) + 0.5f);
    }
    gateway.addFault({.function = 4, .nth = 2, .drop = true});  // the second mapped read

    LogBench bench(code);
    MainWindow& window = *bench.window;
    window.txtPort->setText(QString::number(gateway.port()));
    // The test ticks the polling and the assignment read.
    window.Timer1->setInterval(0);
    window.Timer5->setInterval(0);
    window.mapped_data->setValue(true);
    bench.pressConnect();
    const QString path = window.excel_address->text();
    for (int read : {1, 2}) {
        window.Timer5->fire();
        QTRY_VERIFY(!window.data_recieve);
        window.Timer1->fire();
        window.Timer1->setInterval(0);
        QVERIFY(window.data_recieve);
        if (read == 1)
            QTRY_VERIFY(!window.data_recieve);
    }
    QTRY_COMPARE(gateway.requestCount(), 4);
    window.Timer4->fire();
    QVERIFY(!window.data_recieve);
    bench.pressConnect();  // DISCONNECT
    QVERIFY(closeAnswered(window));
    gateway.stop();

    QStringList expected;
    for (const catalogue_entry* entry : catalogue.choice_list())
        if (assigned.contains(entry))
            expected << window.ListView1->text(entry->entry_row, entry->entry_column - 1);
    SavedWorkbook saved(path);
    QVERIFY(saved.isOpen());
    QStringList valueNames;
    QStringList timeOutNames;
    for (int row = 1; row <= saved.rowCount(); ++row) {
        const QString name = saved.text(row, 1);
        if (saved.text(row, 2) == QStringLiteral("TIMEOUT ENCOUNTERED"))
            timeOutNames << name;
        else if (saved.isNumber(row, 2) && name != QStringLiteral("Query") && name != QStringLiteral("response "))
            valueNames << name;
    }
    QCOMPARE(valueNames, expected);
    QCOMPARE(timeOutNames, expected);
}

QTEST_MAIN(LogEndToEndTest)
#include "test_log_end_to_end.moc"
