// The log of a real session: CONNECT against the simulated gateway, two poll
// cycles, DISCONNECT, close; the file in the log folder holds both cycles,
// their values as number cells.
#include "log_fixture.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "support/simulated_gateway.h"

class LogEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void twoCyclesReachTheFile();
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
    QVERIFY(window.close());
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

QTEST_MAIN(LogEndToEndTest)
#include "test_log_end_to_end.moc"
