// The 4x page's requests that outlive the page, or meet each other: each is
// answered by its own reply, whatever the poll of the page shown does
// meanwhile, and each awaits that reply until a deadline of its own.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "meter_link/polling_schedules.h"
#include "meter_link/request_link.h"
#include "catalogue/register_catalogue.h"
#include "modbus/modbus_frames.h"
#include "setup_fixture.h"
#include "support/simulated_gateway.h"

namespace {
using gateway_fault = SimulatedGateway::Fault;
constexpr quint8 read_input = 4;
constexpr quint8 write_function = 16;
const QString success = "Successful transaction";
const shown_box disconnected{"DEVICE DISCONNECTED", "Read/Write (4x) Registers"};

// A distinct value per register, so that a value in a wrong cell never passes for the right one.
float value_of(int offset)
{
    return float(offset) + 0.25f;
}

// Every input register the 3x schedule of `code` reads holds its own value.
void serve_distinct_values(SimulatedGateway& gateway, int code)
{
    const polling_schedule& schedule = *measurement_schedule(code);
    for (int step = 1; step < schedule.end_step(); ++step) {
        const poll_block* block = schedule.block_at(step);
        for (int offset = block->start_offset; offset < block->start_offset + block->register_count; offset += 2)
            gateway.setInputFloat(quint16(offset), value_of(offset));
    }
}

// The cells of the 3x list that hold a value other than their register's; empty cells pass.
QStringList misplaced_values(const MainWindow& w, int code)
{
    QStringList wrong;
    const polling_schedule& schedule = *measurement_schedule(code);
    for (int step = 1; step < schedule.end_step(); ++step) {
        const poll_block* block = schedule.block_at(step);
        for (int k = 0; k < block->register_count / 2; ++k) {
            const QString shown = w.ListView1->text(block->first_row + k, block->value_column);
            if (!shown.isEmpty() && shown.toDouble() != double(value_of(block->start_offset + 2 * k)))
                wrong.append(QString("row %1 column %2: %3").arg(block->first_row + k).arg(block->value_column).arg(shown));
        }
    }
    return wrong;
}

// The reads of one block the gateway has received.
int reads_of(const SimulatedGateway& gateway, quint16 start)
{
    int reads = 0;
    for (const SimulatedGateway::Request& request : gateway.requests())
        reads += request.function == read_input && request.start == start ? 1 : 0;
    return reads;
}

int reads_of_function(const SimulatedGateway& gateway, quint8 function)
{
    int reads = 0;
    for (const SimulatedGateway::Request& request : gateway.requests())
        reads += request.function == function ? 1 : 0;
    return reads;
}

int writes_to(const SimulatedGateway& gateway, quint16 reg)
{
    int writes = 0;
    for (const SimulatedGateway::Request& request : gateway.requests())
        writes += request.function == write_function && request.start == reg ? 1 : 0;
    return writes;
}

// "Pulse Width" (register 12) written 42.5 on the 4x page.
void send_pulse_width(MainWindow& w)
{
    w.Combo1->setListIndex(5);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("42.5");
    w.parameter_4x().SEND_Click();
}

// Page 1 shown and CONNECT pressed: polling runs on its own timers.
void poll_page_1(MainWindow& w)
{
    w.show_page(page::measurements);
    w.cmdConnect_Click();
}
}  // namespace

class SetupAcrossPagesTest : public QObject {
    Q_OBJECT
private slots:
    void lateSetupAnswerTakesNoCell_data();
    void lateSetupAnswerTakesNoCell();
    void unansweredRequestEndsAtItsOwnDeadline_data();
    void unansweredRequestEndsAtItsOwnDeadline();
    void pollExpiresWhileASetupRequestIsAwaited();
    void lostPollReadHoldsBackNoLaterRead();
    void givenUpPollReadStallsNoPolling();
    void deferredWriteLeavesThePollReadAlone();
    void countIsCheckedAgainstTheLimitReadForIt_data();
    void countIsCheckedAgainstTheLimitReadForIt();
    void unansweredLimitReadEndsItsWait();
    void deferredSendRefusedOnAnotherPage();
};

void SetupAcrossPagesTest::lateSetupAnswerTakesNoCell_data()
{
    QTest::addColumn<quint8>("exception");  // the write's late answer: its echo, or this exception
    QTest::newRow("echo") << quint8(0);
    QTest::newRow("refused") << quint8(4);
}

// Code 40: "Pulse Width" written, its answer late; the operator polls page 1
// meanwhile, from a gateway slower than the polling tick. The write's answer
// lands while a poll read is in flight: it is the 4x page's, and the poll still
// waits for its own read, whose reply alone moves it on.
void SetupAcrossPagesTest::lateSetupAnswerTakesNoCell()
{
    QFETCH(quint8, exception);
    SimulatedGateway gateway;
    serve_distinct_values(gateway, 40);
    gateway.addFault(gateway_fault{write_function, 1, 1000, false, exception});
    gateway.addFault(gateway_fault{read_input, 0, 300});
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, gateway.port());
    // The answer, not a busy machine's late deadline, ends the write.
    w.parameter_4x().set_deadline_interval(600000);
    send_pulse_width(w);
    QTRY_COMPARE(writes_to(gateway, 12), 1);
    poll_page_1(w);

    // Until two cycles after the answer, every value is in its own cell, and
    // no block is read again while its read is in flight.
    const quint16 last_block = measurement_schedule(40)->block_at(measurement_schedule(40)->end_step() - 1)->start_offset;
    QTRY_VERIFY_WITH_TIMEOUT(w.parameter_4x().requests_awaited() == 0, 10000);
    const int cycles_before = reads_of(gateway, last_block);
    QStringList wrong;
    QTRY_VERIFY_WITH_TIMEOUT((wrong += misplaced_values(w, 40), reads_of(gateway, last_block) >= cycles_before + 2),
                             30000);
    QCOMPARE(wrong, QStringList());
    QList<shown_box> told;
    if (exception)
        told.append({modbus::exception_text(exception), "Exception"});
    QCOMPARE(fixture.boxes, told);
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString());
}

void SetupAcrossPagesTest::unansweredRequestEndsAtItsOwnDeadline_data()
{
    QTest::addColumn<bool>("startCount");  // a start-count write whose count is unanswered, or a plain write
    QTest::newRow("start count") << true;
    QTest::newRow("plain write") << false;
}

// A set-up write left unanswered while page 1 is polled ends 1300 ms after
// its sending, whatever the poll's replies and watchdog do: the box tells it,
// and the link, polling and the log go on as they were.
void SetupAcrossPagesTest::unansweredRequestEndsAtItsOwnDeadline()
{
    QFETCH(bool, startCount);
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6038, 6.0f);
    gateway.addFault(gateway_fault{write_function, startCount ? 3 : 1, 0, true});
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, gateway.port());
    if (startCount) {
        w.Combo1->setListIndex(92);  // register 800, limit read from 6038
        QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
        w.enter_4x_value->setText("500");
    } else {
        w.Combo1->setListIndex(42);  // "Contrast", 6134
        w.write_select->setValue(true);
        w.enter_4x_value->setText("3");
    }
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(gateway.requestCount(), startCount ? 4 : 1);
    poll_page_1(w);

    QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes, QList<shown_box>{disconnected}, 10000);
    QCOMPARE(w.parameter_4x().requests_awaited(), 0);
    const int polled_at_box = gateway.requestCount();
    QTRY_VERIFY(gateway.requestCount() > polled_at_box + 5);  // polling goes on
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString());
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(w.parameter_4x().kept_status_text(),
             startCount ? QString("Start count not confirmed, may now read 1") : QString());
}

// While a write the operator moved on from is awaited, page 1's own lost
// read still ends as on page 1: its status text, its step skipped, no box;
// the write goes on awaiting its answer.
void SetupAcrossPagesTest::pollExpiresWhileASetupRequestIsAwaited()
{
    SimulatedGateway gateway;
    gateway.addFault(gateway_fault{write_function, 1, 600000});  // held
    gateway.addFault(gateway_fault{read_input, 3, 0, true});     // a poll read lost
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, gateway.port());
    gateway_copies_ids(w);  // so that the poll reads go out beside the write
    w.parameter_4x().set_deadline_interval(600000);  // the test ends what is held
    send_pulse_width(w);
    QTRY_COMPARE(writes_to(gateway, 12), 1);
    poll_page_1(w);
    QTRY_VERIFY(w.Timer1->isEnabled());  // the assignment read is answered: polling runs
    // Ticks from the test from here on, each after the last read's reply,
    // until the third read, which is lost, is in flight.
    for (int ticks = 0; ticks < 20 && reads_of_function(gateway, read_input) < 3; ++ticks) {
        w.Timer1->fire();
        w.Timer1->setInterval(0);
        QTRY_VERIFY(!w.data_recieve || reads_of_function(gateway, read_input) >= 3);
    }
    QTRY_COMPARE(reads_of_function(gateway, read_input), 3);
    QVERIFY(w.data_recieve);

    w.Timer4->fire();
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
    QVERIFY(!w.data_recieve);
    QCOMPARE(w.parameter_4x().requests_awaited(), 1);
    QCOMPARE(fixture.boxes, QList<shown_box>());
    gateway.releaseDelayedReplies();
    QTRY_COMPARE(w.parameter_4x().requests_awaited(), 0);
    QCOMPARE(fixture.boxes, QList<shown_box>());
}

// A gateway that copies no transaction id, a set-up write awaited on page 1:
// the poll reads wait their turn behind the write until its echo comes, then
// go out one at a time; one of them is lost, its expiry opens the link afresh,
// and every read is answered by its own reply, through the lost read's block
// again.
void SetupAcrossPagesTest::lostPollReadHoldsBackNoLaterRead()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    int poll_reads = 0;
    server.setResponder([&poll_reads](const QByteArray& request) {
        const quint8 function = quint8(request[7]);
        const int count = (quint8(request[10]) << 8) | quint8(request[11]);
        if (function == 16)
            return QByteArray();  // the write is held
        if (function == 4 && ++poll_reads == 3)
            return QByteArray();  // this read is lost
        return ScriptedRawServer::registersReply(function, QList<quint16>(count, 0));
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());
    w.parameter_4x().set_deadline_interval(600000);  // the test ends what is held
    send_pulse_width(w);
    QTRY_VERIFY(w.request_link().requests_in_flight().size() == 1);
    poll_page_1(w);
    QCOMPARE(w.parameter_4x().requests_awaited(), 1);  // on its own deadline once the page is left
    QTRY_VERIFY(w.Timer1->isEnabled());
    const int cycle = measurement_schedule(40)->end_step();
    // Ticks from the test, each after the last read's reply, until the lost
    // read is in flight; then its expiry, and more than a cycle after it.
    bool write_answered = false;
    for (int ticks = 0; ticks < 4 * cycle && poll_reads < 2 * cycle + 4; ++ticks) {
        const qsizetype before = server.requests().size();
        w.Timer1->fire();
        w.Timer1->setInterval(0);
        if (!w.data_recieve)
            continue;  // a tick that sends nothing
        const modbus::RequestTracker& records = w.request_link().requests_in_flight();
        if (records.find(records.last_transaction())->queued()) {
            QVERIFY(poll_reads == 0 && !write_answered);
            const auto write = std::find_if(server.requests().begin(), server.requests().end(),
                                            [](const ScriptedRawServer::Request& sent) { return sent.bytes[7] == 16; });
            server.sendRaw(write_echo(write->bytes));
            write_answered = true;
        }
        QTRY_COMPARE(server.requests().size(), before + 1);
        if (poll_reads == 3 && w.Timer4->isEnabled() && quint8(server.requests().back().bytes[7]) == 4) {
            w.Timer4->fire();
            QCOMPARE(w.ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
            continue;
        }
        QTRY_VERIFY2(!w.data_recieve, qPrintable(QString("read %1 got no reply").arg(poll_reads)));
    }
    QVERIFY(poll_reads >= 2 * cycle + 4);
    QVERIFY(write_answered);
    QCOMPARE(w.parameter_4x().requests_awaited(), 0);
    QCOMPARE(fixture.boxes, QList<shown_box>());
}

// A gateway that copies no transaction id, a Pulse Width write whose echo
// comes late left for page 1: CONNECT, DISCONNECT while a poll read is asked
// for, whose answer is lost, and CONNECT again. Polling goes on at once: the
// given-up read holds back no later read.
void SetupAcrossPagesTest::givenUpPollReadStallsNoPolling()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    bool lose_reads = true;  // after the first poll read, until the link is opened again
    int poll_reads = 0;
    server.setResponder([&](const QByteArray& request) {
        const quint8 function = quint8(request[7]);
        const int count = (quint8(request[10]) << 8) | quint8(request[11]);
        if (function == 16)
            return QByteArray();  // the write's echo comes from the test
        if (function == 4 && ++poll_reads > 1 && lose_reads)
            return QByteArray();
        return ScriptedRawServer::registersReply(function, QList<quint16>(count, 0));
    });
    auto reads_after = [&server](qsizetype from) {
        int reads = 0;
        for (qsizetype k = from; k < server.requests().size(); ++k)
            reads += quint8(server.requests()[k].bytes[7]) == 4 ? 1 : 0;
        return reads;
    };
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());
    // A request recorded but not sent yet.
    auto any_waiting = [&w] {
        const std::vector<modbus::request_record>& records = w.request_link().requests_in_flight().records();
        return std::any_of(records.begin(), records.end(),
                           [](const modbus::request_record& record) { return record.queued(); });
    };
    w.parameter_4x().set_deadline_interval(600000);  // the test ends what is held
    send_pulse_width(w);
    QTRY_COMPARE(server.requests().size(), 1);
    const ScriptedRawServer::Request write = server.requests().front();
    poll_page_1(w);
    // A poll read is asked for, under the polling's own watchdog: on the wire
    // beside the write after one answered, or waiting its turn.
    QTRY_VERIFY(reads_after(0) > 1 || any_waiting());
    w.cmdConnect_Click();  // DISCONNECT
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    lose_reads = false;
    const qsizetype reconnected_at = server.requests().size();
    w.cmdConnect_Click();
    server.sendRaw(write_echo(write.bytes), write.connection);

    QTRY_COMPARE(w.parameter_4x().requests_awaited(), 0);

    // Two cycles, every read on the wire as it is asked for: none waits
    // behind the read given up.
    const int cycle = measurement_schedule(40)->end_step();
    bool waited = false;
    QTRY_VERIFY_WITH_TIMEOUT((waited = waited || any_waiting(), reads_after(reconnected_at) > 2 * cycle), 60000);
    QVERIFY(!waited);
    QCOMPARE(w.parameter_4x().requests_awaited(), 0);
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString());
    QCOMPARE(fixture.boxes, QList<shown_box>());
}

// Code 200: a SEND waits behind a start count, and goes out once the count is
// confirmed, while page 1 is polled and a poll read is in flight. The write
// changes nothing of that read: its reply fills its cells.
void SetupAcrossPagesTest::deferredWriteLeavesThePollReadAlone()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setResponder([](const QByteArray& request) {
        const quint8 function = quint8(request[7]);
        const int count = (quint8(request[10]) << 8) | quint8(request[11]);
        if (function == 3)
            return count == 2 ? ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(6.0f))
                              : ScriptedRawServer::registersReply(3, QList<quint16>(count, 0));
        return QByteArray();  // writes and poll reads are answered by the test
    });
    auto requests_of = [&server](quint8 function) {
        QList<QByteArray> found;
        for (const ScriptedRawServer::Request& request : server.requests())
            if (quint8(request.bytes[7]) == function)
                found.append(request.bytes);
        return found;
    };
    auto answer = [&server](const QByteArray& request, const QByteArray& reply) {
        server.sendRaw(ScriptedRawServer::numbered({reply}, ScriptedRawServer::transactionOf(request)));
    };
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    w.parameter_4x().set_deadline_interval(600000);  // the test ends what is held
    w.Combo1->setListIndex(92);  // a start count, register 800
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(requests_of(16).size(), 2);  // the value 1, twice
    w.Combo1->setListIndex(0);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("5");
    w.parameter_4x().SEND_Click();  // waits for the start count
    QCOMPARE(requests_of(16).size(), 2);

    poll_page_1(w);
    QTRY_VERIFY(w.Timer1->isEnabled());
    w.Timer1->setEnabled(false);  // the test sends the poll read
    w.Timer1->fire();
    QTRY_COMPARE(requests_of(4).size(), 1);
    const QByteArray poll_read = requests_of(4).front();
    QVERIFY(w.data_recieve);

    answer(requests_of(16)[0], write_echo(requests_of(16)[0]));
    QTRY_COMPARE(requests_of(16).size(), 3);  // the count
    answer(requests_of(16)[2], write_echo(requests_of(16)[2]));
    QTRY_COMPARE(requests_of(16).size(), 4);  // the write that waited, sent on page 1
    QVERIFY(w.data_recieve);

    const quint16 start = quint16((quint8(poll_read[8]) << 8) | quint8(poll_read[9]));
    const int count = quint8(poll_read[11]);
    QList<quint16> registers;
    for (int offset = start; offset < start + count; offset += 2)
        registers += ScriptedRawServer::floatRegisters(value_of(offset));
    answer(poll_read, ScriptedRawServer::registersReply(4, registers));
    QTRY_VERIFY(!w.data_recieve);
    const polling_schedule& schedule = *measurement_schedule(200);
    const poll_block* block = nullptr;
    for (int step = 1; step < schedule.end_step() && !block; ++step)
        if (schedule.block_at(step)->start_offset == start)
            block = schedule.block_at(step);
    QVERIFY(block);
    for (int k = 0; k < count / 2; ++k)
        QCOMPARE(w.ListView1->text(block->first_row + k, block->value_column).toDouble(),
                 double(value_of(start + 2 * k)));
}

void SetupAcrossPagesTest::countIsCheckedAgainstTheLimitReadForIt_data()
{
    QTest::addColumn<bool>("behindWrite");  // the second pick comes while the first write is under way
    QTest::newRow("behind another start count") << true;
    QTest::newRow("before its limit read is answered") << false;
}

// Code 200. A start count SEND made before the limit read for its register
// is answered is checked against that limit once it is: the count is written.
void SetupAcrossPagesTest::countIsCheckedAgainstTheLimitReadForIt()
{
    QFETCH(bool, behindWrite);
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6038, 6.0f);
    gateway.setHoldingFloat(6004, 2.0f);  // overflow counts up to 99999
    if (behindWrite)
        gateway.addFault(gateway_fault{write_function, 0, 900});
    else
        gateway.addFault(gateway_fault{3, 1, 900});  // the limit read of register 812
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, gateway.port());
    if (behindWrite) {
        w.Combo1->setListIndex(92);  // register 800
        QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
        w.enter_4x_value->setText("500");
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(writes_to(gateway, 800), 2);
    }
    w.Combo1->setListIndex(97);  // register 812, limit read from 6004
    w.enter_4x_value->setText("50");
    w.parameter_4x().SEND_Click();

    QTRY_COMPARE_WITH_TIMEOUT(gateway.holdingInt32(812), 50, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(w.transaction->text(), success, 15000);
    QCOMPARE(gateway.holdingInt32(800), behindWrite ? 500 : 0);
    QCOMPARE(writes_to(gateway, 812), 3);
    QVERIFY(!w.parameter_4x().limit_read_pending());
    QCOMPARE(fixture.boxes, QList<shown_box>());
}

// A limit read left unanswered ends at its deadline like any unanswered 4x
// request; its flag is cleared, and the next SEND is checked as without a limit.
void SetupAcrossPagesTest::unansweredLimitReadEndsItsWait()
{
    SimulatedGateway gateway;
    gateway.addFault(gateway_fault{3, 1, 0, true});
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, gateway.port());
    w.Combo1->setListIndex(97);
    w.enter_4x_value->setText("50");
    w.parameter_4x().SEND_Click();  // waits for the limit
    QTRY_COMPARE_WITH_TIMEOUT(fixture.boxes, QList<shown_box>{disconnected}, 10000);
    QVERIFY(!w.parameter_4x().limit_read_pending());
    QCOMPARE(writes_to(gateway, 812), 0);

    // The page mode ran again: the entry is picked anew and its limit read.
    w.Combo1->setListIndex(97);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("50");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), QString("Exception : 03 Illegal Data Value"));
    QCOMPARE(writes_to(gateway, 812), 0);
}

// A start count SEND that waited for another start-count write is refused
// once page 1 is polled: the refusal comes in a box, and page 0's status box,
// whose change would stop page 1's watchdog, keeps its text.
void SetupAcrossPagesTest::deferredSendRefusedOnAnotherPage()
{
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6038, 6.0f);  // 6004 holds 0: no overflow count is allowed
    gateway.addFault(gateway_fault{write_function, 0, 600000});  // held until released
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, gateway.port());
    w.parameter_4x().set_deadline_interval(600000);  // the test ends what is held
    w.Combo1->setListIndex(92);  // register 800
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(writes_to(gateway, 800), 2);
    w.Combo1->setListIndex(97);  // register 812: its limit read waits for the write
    w.enter_4x_value->setText("50");
    w.parameter_4x().SEND_Click();
    poll_page_1(w);
    QTRY_VERIFY(w.Timer1->isEnabled());

    // The write's requests are answered as they come.
    QTRY_VERIFY_WITH_TIMEOUT((gateway.releaseDelayedReplies(), !fixture.boxes.isEmpty()), 10000);
    QCOMPARE(fixture.boxes, QList<shown_box>({{"Exception : 03 Illegal Data Value", "Read/Write (4x) Registers"}}));
    QCOMPARE(w.transaction->text(), QString());
    QCOMPARE(gateway.holdingInt32(800), 500);
    QCOMPARE(writes_to(gateway, 812), 0);
    QVERIFY(w.Timer1->isEnabled());
}

QTEST_MAIN(SetupAcrossPagesTest)
#include "test_setup_across_pages.moc"
