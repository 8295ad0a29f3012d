// The poller alone, with its timers, a list and stubs for the window's calls:
// the order of a cycle's reads, which replies move the cycle on, the
// mapped-data read and the assignment read.
#include <QtTest>

#include "meter_link/poller.h"
#include "meter_link/polling_schedules.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"

Q_DECLARE_METATYPE(const polling_schedule*)

namespace {
enum class kind { normal_data, harmonics, long_energy };

struct sent_read {
    int start;
    int count;
    bool operator==(const sent_read&) const = default;
};

// A poller with the controls and public variables it drives, and stubs that
// record what it asks of the window.
struct PollerRig {
    QObject parent;
    IntervalTimer Timer1{"Timer1", 150, false, &parent};
    IntervalTimer Timer4{"Timer4", 13000, false, &parent};
    IntervalTimer Timer5{"Timer5", 1000, false, &parent};
    ReportList ListView1;

    bool data_recieve = false;
    int16_t length = 0;
    int16_t starting_address = 0;
    uint8_t value_row = 0;
    uint8_t value_column = 0;
    uint8_t combo_value = 0;
    uint8_t meter_connected;
    bool connection_status = false;
    bool link_down = false;
    std::array<uint8_t, 260> receive_buffer{};

    bool polled_page = true;
    bool mapped_send_succeeds = true;
    QList<sent_read> reads;
    QList<QByteArray> mapped_reads;
    int mapped_failures = 0;
    QList<bool> activity;  // each paint of the activity square: lit or not

    Poller poller;

    explicit PollerRig(uint8_t code)
        : meter_connected(code),
          poller(Poller::Wiring{
              .Timer1 = Timer1,
              .Timer4 = Timer4,
              .Timer5 = Timer5,
              .ListView1 = ListView1,
              .data_recieve = data_recieve,
              .length = length,
              .starting_address = starting_address,
              .value_row = value_row,
              .value_column = value_column,
              .combo_value = combo_value,
              .meter_connected = meter_connected,
              .connection_status = connection_status,
              .link_down = link_down,
              .receive_buffer = receive_buffer,
              .show_activity = [this](bool lit) { activity.append(lit); },
              .polled_page_shown = [this] { return polled_page; },
              .ensure_tcp_link = [] {},
              .send_query = [this](int16_t start, uint8_t count) { reads.append({start, count}); },
              .send_mapped_read =
                  [this](QByteArray frame) {
                      mapped_reads.append(frame);
                      return mapped_send_succeeds;
                  },
              .mapped_read_failed = [this] { ++mapped_failures; },
              .register_address_of = [](int) { return 0; },
              .combo_address_of = [](int) { return std::optional<int>(); },
              .assign_combos_from_mapping = [] { return false; },
              .combo_assignement = [](uint8_t) {},
              .logging_on = [] { return false; },
              .log_value = [] {},
          })
    {
    }

    // CONNECT on a page of the kind.
    void startSession(kind polled)
    {
        if (polled == kind::normal_data)
            poller.poll_measurements(false);
        else
            poller.poll_harmonics_or_energy(polled == kind::long_energy);
        connection_status = true;
        poller.start_session();
        Timer1.setEnabled(true);
    }

    // The receive handler's part of a reply to the read in flight.
    void reply()
    {
        data_recieve = false;
        poller.first_cell_of_reply();
        poller.advance_on_reply();
        poller.expect_poll_reply(false);
    }
};
}  // namespace

class PollerTest : public QObject {
    Q_OBJECT
private slots:
    void cycleOrder_data();
    void cycleOrder();
    void lostReadsMoveTheCycleOn();
    void replyAdvancesOnlyARunningPoll_data();
    void replyAdvancesOnlyARunningPoll();
    void mappedDataRead_data();
    void mappedDataRead();
    void assignmentRead_data();
    void assignmentRead();
};

void PollerTest::cycleOrder_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("polled");
    QTest::addColumn<const polling_schedule*>("schedule");
    QTest::newRow("3x, base family") << 40 << int(kind::normal_data) << &schedule_A();
    QTest::newRow("3x, family 1") << 100 << int(kind::normal_data) << &schedule_B();
    QTest::newRow("3x, DR62XX") << 200 << int(kind::normal_data) << &schedule_D();
    QTest::newRow("harmonics") << 200 << int(kind::harmonics) << &harmonics_schedule();
    QTest::newRow("long energy") << 200 << int(kind::long_energy) << &energy_schedule();
}

// Two cycles answered block by block: each tick reads the next block of the
// schedule into its cell, the end step reads nothing and starts again, and
// the activity square changes after each blinking block and at the end step.
void PollerTest::cycleOrder()
{
    QFETCH(int, code);
    QFETCH(int, polled);
    QFETCH(const polling_schedule*, schedule);
    PollerRig rig{uint8_t(code)};
    rig.startSession(kind(polled));

    QList<sent_read> expected_reads;
    QList<bool> expected_activity;
    bool lit = false;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int step = 1; step <= schedule->end_step(); ++step) {
            const poll_block* block = schedule->block_at(step);
            if (block)
                expected_reads.append({block->start_offset, block->register_count});
            if (!block || block->blink)
                expected_activity.append(lit = !lit);

            QCOMPARE(int(rig.poller.poll_step()), step);
            QCOMPARE(rig.poller.tick(), polled == int(kind::normal_data) ? Poller::tick_kind::normal_data
                                                                          : Poller::tick_kind::harmonics_or_energy);
            if (!block) {
                QVERIFY(!rig.data_recieve);
                QCOMPARE(int(rig.poller.poll_step()), 1);
                continue;
            }
            QVERIFY(rig.data_recieve && rig.Timer4.isEnabled());
            rig.Timer4.setEnabled(false);
            rig.value_row = rig.value_column = 0;
            rig.reply();
            QCOMPARE(int(rig.value_row), int(block->first_row));
            QCOMPARE(int(rig.value_column), int(block->value_column));
        }
    }
    QCOMPARE(rig.reads, expected_reads);
    QCOMPARE(rig.activity, expected_activity);
}

// A read that gets no answer is skipped (the window's loss of a schedule
// step), never read again in the same cycle; the cycle still ends and starts
// again, and a step left past the end by another page's schedule is step 1.
void PollerTest::lostReadsMoveTheCycleOn()
{
    PollerRig rig(40);
    const polling_schedule& schedule = schedule_A();
    rig.startSession(kind::normal_data);
    QList<int> steps_read;
    for (int tick = 0; tick < 2 * schedule.end_step(); ++tick) {
        const int step = rig.poller.poll_step();
        rig.poller.tick();
        if (!rig.data_recieve)
            continue;  // the end step
        steps_read.append(step);
        rig.data_recieve = false;
        if (step % 2)
            rig.poller.skip_poll_step();  // lost
        else
            rig.reply();
    }
    QList<int> cycle;
    for (int step = 1; step < schedule.end_step(); ++step)
        cycle.append(step);
    QCOMPARE(steps_read, cycle + cycle);

    rig.poller.set_poll_step(uint8_t(schedule.end_step() + 3));
    rig.reads.clear();
    rig.poller.tick();
    QCOMPARE(rig.reads, (QList<sent_read>{{schedule.block_at(1)->start_offset, schedule.block_at(1)->register_count}}));
    // A stopped cycle stays stopped.
    rig.poller.stop_cycle();
    rig.poller.skip_poll_step();
    QCOMPARE(int(rig.poller.poll_step()), 0);
}

void PollerTest::replyAdvancesOnlyARunningPoll_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("timer1");
    QTest::addColumn<bool>("pollReply");
    QTest::addColumn<bool>("kindChosen");
    QTest::addColumn<bool>("advances");
    QTest::newRow("poll reply of a session") << true << true << true << true << true;
    QTest::newRow("after DISCONNECT") << false << true << true << true << false;
    QTest::newRow("polling stopped") << true << false << true << true << false;
    QTest::newRow("reply to another request") << true << true << false << true << false;
    QTest::newRow("mapped data") << true << true << true << false << false;
}

void PollerTest::replyAdvancesOnlyARunningPoll()
{
    QFETCH(bool, session);
    QFETCH(bool, timer1);
    QFETCH(bool, pollReply);
    QFETCH(bool, kindChosen);
    QFETCH(bool, advances);
    PollerRig rig(40);
    rig.startSession(kind::normal_data);
    if (!kindChosen)
        rig.poller.poll_measurements(true);
    rig.poller.set_poll_step(3);
    rig.connection_status = session;
    rig.Timer1.setEnabled(timer1);
    rig.poller.expect_poll_reply(pollReply);
    rig.poller.advance_on_reply();
    QCOMPARE(int(rig.poller.poll_step()), advances ? 4 : 3);
}

void PollerTest::mappedDataRead_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("start");
    QTest::newRow("base family") << 40 << true << 0x0200;
    QTest::newRow("DR62XX") << 200 << true << 0x0400;
    QTest::newRow("socket refuses") << 40 << false << 0x0200;
}

// With neither kind chosen Timer1 reads the twenty mapped values, under the
// watchdog; a read the socket refuses is handed back as lost.
void PollerTest::mappedDataRead()
{
    QFETCH(int, code);
    QFETCH(bool, sent);
    QFETCH(int, start);
    PollerRig rig{uint8_t(code)};
    rig.poller.choose_mapped_data();
    rig.poller.set_mapping_request(true);
    rig.mapped_send_succeeds = sent;
    QCOMPARE(rig.poller.tick(), Poller::tick_kind::mapped_data);
    QCOMPARE(rig.Timer1.interval(), 500);
    QCOMPARE(rig.mapped_reads, QList<QByteArray>{modbus::read_request(modbus::read_input_registers, uint16_t(start), 40)});
    QVERIFY(rig.reads.isEmpty());
    QVERIFY(!rig.poller.mapping_request());
    QVERIFY(rig.data_recieve && rig.Timer4.isEnabled());
    QCOMPARE(rig.mapped_failures, sent ? 0 : 1);
    // Nothing more while it is outstanding.
    rig.poller.tick();
    QCOMPARE(rig.mapped_reads.size(), 1);
}

void PollerTest::assignmentRead_data()
{
    QTest::addColumn<bool>("polledPage");
    QTest::addColumn<bool>("outstanding");
    QTest::addColumn<bool>("reads");
    QTest::newRow("polled page, link idle") << true << false << true;
    QTest::newRow("request outstanding") << true << true << false;
    QTest::newRow("page without polling") << false << false << false;
}

// Timer5 reads the assignment on a polled page when the link is idle;
// otherwise it stops.
void PollerTest::assignmentRead()
{
    QFETCH(bool, polledPage);
    QFETCH(bool, outstanding);
    QFETCH(bool, reads);
    PollerRig rig(40);
    rig.polled_page = polledPage;
    rig.data_recieve = outstanding;
    rig.Timer5.setEnabled(true);
    rig.poller.assignment_tick();
    QCOMPARE(rig.Timer5.isEnabled(), reads);
    QCOMPARE(rig.reads, (reads ? QList<sent_read>{{0, 0}} : QList<sent_read>{}));
    QCOMPARE(rig.poller.reading_assignment(), reads);
    if (reads)
        QCOMPARE(int(rig.value_column), 2);
}

QTEST_MAIN(PollerTest)
#include "test_poller.moc"
