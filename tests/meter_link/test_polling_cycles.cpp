// Polling against the libmodbus gateway: after CONNECT every value cell of the
// page's list shows the gateway's value of its own register, cycle after cycle,
// and the reads follow the family's schedule step by step.
#include "link_fixture.h"
#include "support/simulated_gateway.h"

using namespace link_test;

namespace {

// Every block of the schedule has been read since request `mark`, and the
// last reply has been handled.
bool every_block_read_since(const SimulatedGateway& gateway, int mark, const polling_schedule& schedule)
{
    // Takes one snapshot of the gateway's requests and, for each step before the end step, looks
    // for a function 4 read with that block's start and count; the blocks may have been read in
    // any order, and repeats do no harm.
    const std::vector<SimulatedGateway::Request> requests = gateway.requests();
    for (int step = 1; step < schedule.end_step(); ++step) {
        const poll_block* block = schedule.block_at(step);
        bool read = false;
        // Only requests from index `mark` on count, and the scan of a block stops at its first
        // match.
        for (std::size_t i = std::size_t(mark); i < requests.size() && !read; ++i)
            read = requests[i].function == 4 && requests[i].start == block->start_offset
                   && requests[i].count == block->register_count;
        // One unread block is enough to report false.
        if (!read)
            return false;
    }
    return true;
}

// Ticks the bench until a full cycle's blocks have been read, then waits until no reply is
// outstanding, so the cells hold the last block's values before the caller compares them.
void run_until_every_block_read(Bench& bench, const SimulatedGateway& gateway, const polling_schedule& schedule)
{
    // The mark is taken first, so reads from an earlier cycle cannot satisfy the check.
    const int mark = gateway.requestCount();
    // The 200-tick bound keeps a stalled poll from looping forever; the QVERIFY after it then
    // fails the test.
    for (int ticks = 0; ticks < 200 && !every_block_read_since(gateway, mark, schedule); ++ticks)
        bench.tick();
    QVERIFY(every_block_read_since(gateway, mark, schedule));
    QVERIFY(QTest::qWaitFor([&] { return !bench.w().data_recieve; }, reply_wait_ms));
}

// Gives every catalogued input register the float for `cycle`; compare_floats expects the same
// pairing of offset and cycle.
void set_floats(SimulatedGateway& gateway, const register_catalogue& catalogue, int cycle)
{
    for (const catalogue_entry& entry : catalogue.entries())
        gateway.setInputFloat(entry.register_offset, value_for(entry.register_offset, cycle));
}

// On a mismatch the message names the register, its row and sub-item, and what the cell shows.
void compare_floats(ReportList* list, const register_catalogue& catalogue, int cycle)
{
    for (const catalogue_entry& entry : catalogue.entries())
        QVERIFY2(list->text(entry.entry_row, entry.entry_column) == float_text(value_for(entry.register_offset, cycle)),
                 qPrintable(QString("register %1 at row %2, sub-item %3 shows \"%4\"")
                                .arg(entry.register_number)
                                .arg(entry.entry_row)
                                .arg(entry.entry_column)
                                .arg(list->text(entry.entry_row, entry.entry_column))));
}

}  // namespace

class PollingCyclesTest : public QObject {
    Q_OBJECT
private slots:
    void measurementList_data();
    void measurementList();
    void harmonicsAndEnergyPages();
};

void PollingCyclesTest::measurementList_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("40, base") << 40;
    QTest::newRow("100, family 1") << 100;
    QTest::newRow("120, family 2") << 120;
    QTest::newRow("140, NewQM") << 140;
    QTest::newRow("200, DR62XX") << 200;
}

// Cycle 1's values are set before CONNECT, cycle 2's before the second run, so each comparison
// tests cells filled by a read made after its values were set.
void PollingCyclesTest::measurementList()
{
    QFETCH(int, code);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    const register_catalogue& catalogue = catalogue_for(code);
    const polling_schedule& schedule = *measurement_schedule(code);
    set_floats(gateway, catalogue, 1);

    Bench bench(code);
    MainWindow& w = bench.w();
    bench.pointAt(gateway.port());
    w.cmdConnect_Click();
    // CONNECT on this bench switches to page 1 and relabels the button DISCONNECT.
    QCOMPARE(w.SSTab1->currentPage(), 1);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    // The reply to the mapping read starts polling.
    QTRY_VERIFY(w.Timer1->isEnabled());

    run_until_every_block_read(bench, gateway, schedule);
    compare_floats(w.ListView1, catalogue, 1);

    set_floats(gateway, catalogue, 2);
    run_until_every_block_read(bench, gateway, schedule);
    compare_floats(w.ListView1, catalogue, 2);

    // The reads of input registers follow the schedule from step 1 on, cycle after cycle.
    int step = 1;
    int reads = 0;
    // Walks every request of both runs in order, skipping all that are not function 4.
    for (const SimulatedGateway::Request& request : gateway.requests()) {
        if (request.function != 4)
            continue;
        const poll_block* block = schedule.block_at(step);
        QVERIFY2(request.start == block->start_offset && request.count == block->register_count,
                 qPrintable(QString("read %1 is %2/%3, step %4 expected").arg(reads).arg(request.start).arg(request.count).arg(step)));
        // The end step sends no read, so the expected step wraps from end_step - 1 to 1; with
        // end_step 5 the sequence is 1, 2, 3, 4, 1, 2.
        step = step + 1 == schedule.end_step() ? 1 : step + 1;
        ++reads;
    }
    // Each cycle holds end_step - 1 reads, so two full cycles are the least the two runs can have
    // produced.
    QVERIFY(reads >= 2 * (schedule.end_step() - 1));
    // The only other read is the mapping read, of the user-assignable map.
    for (const SimulatedGateway::Request& request : gateway.requests())
        if (request.function != 4)
            QCOMPARE(request, (SimulatedGateway::Request{1, 3, quint16(code >= 200 ? 9500 : 512), 20}));
}

void PollingCyclesTest::harmonicsAndEnergyPages()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    // The energy registers are filled here too, although their page is polled only later.
    set_floats(gateway, harmonics_catalogue(), 1);
    for (const catalogue_entry& entry : long_energy_catalogue().entries())
        gateway.setInputInt32(entry.register_offset, long_value_for(entry.register_offset, 1));

    Bench bench(200);
    MainWindow& w = bench.w();
    bench.pointAt(gateway.port());
    w.SSTab1->setCurrentPage(4);
    // On page 4 Timer1 already runs before CONNECT.
    QVERIFY(w.Timer1->isEnabled());
    w.cmdConnect_Click();
    QCOMPARE(w.SSTab1->currentPage(), 4);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    run_until_every_block_read(bench, gateway, harmonics_schedule());
    compare_floats(w.ListView3, harmonics_catalogue(), 1);
    set_floats(gateway, harmonics_catalogue(), 2);
    run_until_every_block_read(bench, gateway, harmonics_schedule());
    compare_floats(w.ListView3, harmonics_catalogue(), 2);

    // Leaving page 4 relabels the button CONNECT, so page 5 needs a CONNECT of its own.
    w.SSTab1->setCurrentPage(5);
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    w.cmdConnect_Click();
    QCOMPARE(w.SSTab1->currentPage(), 5);
    // The energy values are 32-bit integers, so each cell is compared with its plain decimal text;
    // the pass for cycle 2 checks that the cells were overwritten.
    for (int cycle : {1, 2}) {
        for (const catalogue_entry& entry : long_energy_catalogue().entries())
            gateway.setInputInt32(entry.register_offset, long_value_for(entry.register_offset, cycle));
        run_until_every_block_read(bench, gateway, energy_schedule());
        for (const catalogue_entry& entry : long_energy_catalogue().entries())
            QCOMPARE(w.ListView4->text(entry.entry_row, entry.entry_column),
                     QString::number(long_value_for(entry.register_offset, cycle)));
    }
    // The 3x list is left alone by the other two pages' polls.
    for (const catalogue_entry& entry : family_DR62XX_catalogue().entries())
        QVERIFY(w.ListView1->text(entry.entry_row, entry.entry_column).isEmpty());
}

QTEST_MAIN(PollingCyclesTest)
#include "test_polling_cycles.moc"
