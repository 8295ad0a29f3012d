// Polling that outlives its gateway: the gateway goes away in the middle of a
// session, or refuses the port at CONNECT, and comes back on the same port.
// The list is right again within two poll cycles, in both polling kinds, and
// the log holds one row per value lost, nothing more.
#include "excel_log/log_fixture.h"
#include "link_fixture.h"
#include "support/reconnect_pause.h"
#include "support/simulated_gateway.h"
#include "meter_link/poller.h"

using namespace link_test;

namespace {
constexpr int meter_code = 40;
constexpr int mapping_start = 512;
constexpr int mapped_block_start = 0x0200;
constexpr int slot_count = 20;
constexpr int outage_rounds = 30;

const QString lost_texts[] = {QStringLiteral("DEVICE DISCONNECTED"), QStringLiteral("TIMEOUT ENCOUNTERED")};

class Recovery {
public:
    explicit Recovery(bool mapped)
        : mapped(mapped), bench(meter_code, QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9))), catalogue(catalogue_for(meter_code)),
          schedule(*measurement_schedule(meter_code))
    {
        // Every third named entry sits in a user-assignable slot.
        for (int k = 0; k < slot_count; ++k) {
            assigned.append(catalogue.choice_list()[std::size_t(3 * k)]->register_offset);
            gateway.setHoldingRegister(quint16(mapping_start + k), quint16(assigned[k]));
        }
        setValues(1);
        bench.driveTimersByHand();
    }

    MainWindow& w() { return bench.w(); }

    void setValues(int cycle)
    {
        for (const catalogue_entry& entry : catalogue.entries())
            gateway.setInputFloat(entry.register_offset, value_for(entry.register_offset, cycle));
        for (int k = 0; k < slot_count; ++k)
            gateway.setInputFloat(quint16(mapped_block_start + 2 * k), value_for(assigned[k], cycle));
    }

    // On page 1, in the polling kind of the test, then CONNECT.
    void connect()
    {
        bench.pointAt(port);
        w().SSTab1->setCurrentPage(1);
        if (mapped) {
            w().mapped_data->setValue(true);
            w().mapped_data_Click();
        }
        w().cmdConnect_Click();
        logPath = w().excel_address->text();
    }

    // Ticks come far apart from a connect on loopback: by the next one the
    // link is up, or refused, or gone.
    bool linkSettled()
    {
        return QTest::qWaitFor(
            [&] {
                end_reconnect_pause(*w().sockMain);
                return !w().connection_established || !w().sockMain->lastError().isEmpty()
                       || (gateway.isRunning() && gateway.isClientConnected());
            },
            reply_wait_ms);
    }

    // One tick of the timer that sends next: the polling timer while it runs,
    // else the assignment read. Its request is answered or lost; a lost one
    // ends once its link has been refused on each of its tries (the test ends
    // the pauses between them), without waiting for its watchdog. A watchdog
    // left running with nothing in flight expires as its time comes. Counts
    // the values that a lost measurement read of the session would have
    // brought.
    bool round()
    {
        if (!linkSettled())
            return false;
        IntervalTimer* timer = w().Timer1->isEnabled() ? w().Timer1 : w().Timer5;
        if (!timer->isEnabled())
            return false;  // nothing would ever send again
        const bool poll = timer == w().Timer1;
        const poll_block* block = mapped ? nullptr : schedule.block_at(w().poller().poll_step());
        const bool measurement = poll && (mapped || block);
        const int values = mapped ? mappedValues() : block ? block->register_count / 2 : 0;
        const bool session = w().connection_status;

        timer->fire();
        timer->setInterval(0);
        pollTicks += poll ? 1 : 0;
        // The test, not the clock, ends a pause before a connect.
        if (!QTest::qWaitFor(
                [&] {
                    end_reconnect_pause(*w().sockMain);
                    return !w().request_link().request_outstanding();
                },
                reply_wait_ms))
            return false;
        if (measurement && session && w().request_link().timeout_flag())
            lostValues += values;
        if (w().Timer4->isEnabled())
            w().Timer4->fire();
        return true;
    }

    // A lost mapped-data read has a row for each named entry that the slots
    // hold as far as the window knows them: before any assignment read was
    // answered, only the one at register 0.
    int mappedValues()
    {
        const auto& held = w().poller().mapped_addresses();
        int named = 0;
        for (const catalogue_entry* entry : catalogue.choice_list())
            named += std::find(held.begin(), held.begin() + slot_count, entry->register_offset)
                             != held.begin() + slot_count
                         ? 1
                         : 0;
        return named;
    }

    // Rounds until the list shows the values of `cycle`; the poll ticks it took.
    int roundsUntilRight(int cycle)
    {
        const int ticksBefore = pollTicks;
        for (int rounds = 0; rounds < 200 && !listShows(cycle); ++rounds)
            if (!round())
                return -1;
        return listShows(cycle) ? pollTicks - ticksBefore : -1;
    }

    // The text each value cell shows after a cycle of `cycle`'s values.
    QString expectedText(const catalogue_entry& entry, int cycle, bool afterLastNamed) const
    {
        if (!mapped)
            return float_text(value_for(entry.register_offset, cycle));
        if (!entry.is_filler() && assigned.contains(entry.register_offset))
            return float_text(value_for(entry.register_offset, cycle));
        return afterLastNamed ? QString() : QStringLiteral("-");
    }

    bool listShows(int cycle)
    {
        bool afterLastNamed = false;
        for (const catalogue_entry& entry : catalogue.entries()) {
            if (w().ListView1->text(entry.entry_row, entry.entry_column) != expectedText(entry, cycle, afterLastNamed))
                return false;
            if (&entry == catalogue.choice_list().back())
                afterLastNamed = true;
        }
        return true;
    }

    // The cells in the order one cycle logs them: schedule order, or the
    // named entries in the mapped kind.
    QList<QPair<int, int>> loggedCells() const
    {
        QList<QPair<int, int>> cells;
        if (mapped) {
            for (const catalogue_entry* entry : catalogue.choice_list())
                cells.append({entry->entry_row, entry->entry_column});
            return cells;
        }
        for (int step = 1; step < schedule.end_step(); ++step) {
            const poll_block* block = schedule.block_at(step);
            for (int k = 0; k < block->register_count / 2; ++k)
                cells.append({block->first_row + k, block->value_column});
        }
        return cells;
    }

    // A whole cycle logged from its first value to its last.
    bool completeCycle()
    {
        if (mapped)
            return true;  // each display logs a whole cycle
        for (int rounds = 0; rounds < 100 && w().poller().poll_step() != 1; ++rounds)
            if (!round())
                return false;
        for (int rounds = 0; rounds < 100 && w().poller().poll_step() != schedule.end_step(); ++rounds)
            if (!round())
                return false;
        return w().poller().poll_step() == schedule.end_step();
    }

    const bool mapped;
    SimulatedGateway gateway;
    Bench bench;
    const register_catalogue& catalogue;
    const polling_schedule& schedule;
    QList<int> assigned;  // the register offset in each user-assignable slot
    quint16 port = 0;
    QString logPath;
    int pollTicks = 0;
    int lostValues = 0;
};
}  // namespace

class LinkRecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void pollingComesBack_data();
    void pollingComesBack();
};

void LinkRecoveryTest::pollingComesBack_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<bool>("refusedAtConnect");
    QTest::newRow("normal data, gateway gone mid-session") << false << false;
    QTest::newRow("normal data, port refused at CONNECT") << false << true;
    QTest::newRow("mapped data, gateway gone mid-session") << true << false;
    QTest::newRow("mapped data, port refused at CONNECT") << true << true;
}

void LinkRecoveryTest::pollingComesBack()
{
    QFETCH(bool, mapped);
    QFETCH(bool, refusedAtConnect);
    Recovery r(mapped);
    MainWindow& w = r.w();

    if (refusedAtConnect) {
        QVERIFY(r.gateway.refuse());
        r.port = r.gateway.port();
        r.connect();
    } else {
        QVERIFY(r.gateway.start());
        r.port = r.gateway.port();
        r.connect();
        QVERIFY(r.roundsUntilRight(1) >= 0);
        // Gone while the polling timer runs (in the mapped kind: once the
        // assignment read has started it again), its port refused.
        while (!w.Timer1->isEnabled())
            QVERIFY(r.round());
        QVERIFY(r.gateway.refuse());
    }

    for (int i = 0; i < outage_rounds; ++i)
        QVERIFY(r.round());
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
    QVERIFY(w.ipaddress_check_for_3x->isVisible());
    if (!refusedAtConnect)
        QVERIFY(r.lostValues > 0);

    // Back on the same port, with new values: right again within two cycles.
    r.setValues(2);
    QVERIFY(r.gateway.start(r.port));
    const int ticks = r.roundsUntilRight(2);
    QVERIFY(ticks >= 0);
    QVERIFY2(ticks <= 2 * (mapped ? 1 : r.schedule.end_step()), qPrintable(QString("%1 poll ticks").arg(ticks)));
    QVERIFY(w.ipaddress_check_for_3x->isHidden());
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));

    QVERIFY(r.completeCycle());
    const QList<QPair<int, int>> cells = r.loggedCells();
    QStringList lastCycle;
    for (const auto& [row, column] : cells)
        lastCycle << w.ListView1->text(row, column - 1) + " = " + w.ListView1->text(row, column);

    // DISCONNECT, and the gateway gone again: the assignment read keeps
    // failing, and the log stays as the session left it.
    w.cmdConnect_Click();
    QVERIFY(r.gateway.refuse());
    for (int i = 0; i < outage_rounds; ++i)
        QVERIFY(r.round());
    QVERIFY(w.close());

    SavedWorkbook saved(r.logPath);
    QVERIFY(saved.isOpen());
    int lostRows = 0;
    int lastHeader = 0;
    for (int row = 1; row <= saved.rowCount(); ++row) {
        for (const QString& text : lost_texts)
            lostRows += saved.text(row, 2) == text ? 1 : 0;
        if (saved.text(row, 1) == "Parameter ")
            lastHeader = row;
    }
    // One row per value that a lost read of the session would have brought.
    QCOMPARE(lostRows, r.lostValues);
    // The last cycle whole, then the session's end rows, then nothing.
    QVERIFY(lastHeader > 0);
    QStringList logged;
    for (int i = 0; i < cells.size(); ++i)
        logged << saved.text(lastHeader + 1 + i, 1) + " = " + saved.text(lastHeader + 1 + i, 2);
    QCOMPARE(logged, lastCycle);
    const int stopTime = lastHeader + cells.size() + 4;
    QCOMPARE(saved.text(stopTime - 2, 1), QString("Connection Termination Timing"));
    QCOMPARE(saved.text(stopTime, 1), QString("Stop Time:"));
    // After it only the end rows that closing the window writes.
    QStringList after;
    for (int row = stopTime + 1; row <= saved.rowCount(); ++row)
        if (!saved.row(row).join(QString()).isEmpty())
            after << saved.text(row, 1);
    QCOMPARE(after, (QStringList{"Connection Termination Timing", "Stop Date:", "Stop Time:"}));
}

QTEST_MAIN(LinkRecoveryTest)
#include "test_link_recovery.moc"
