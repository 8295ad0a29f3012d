// The link against gateways as they are found in the field: one connection
// slot, freed only some time after its client has closed it; links refused,
// reset or closed at once; stray frames with id 0 on a link where the gateway
// copies ids; more requests than the records kept. Real windows on loopback.
#include <QElapsedTimer>

#include "../setup/setup_fixture.h"
#include "excel_log/saved_workbook.h"
#include "link_fixture.h"
#include "meter_link/poller.h"
#include "support/reconnect_pause.h"
#include "support/simulated_gateway.h"

using namespace link_test;

namespace {
const QString success = QStringLiteral("Successful transaction");

QByteArray limit_reply(float value)
{
    return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(value));
}

quint16 start_of(const QByteArray& request)
{
    return qFromBigEndian<quint16>(request.constData() + 8);
}

// An answer to a read of input or holding registers as the meter gives it:
// each register pair holds the value of its offset in cycle 1.
QByteArray meter_answer(const QByteArray& request, quint16 transaction)
{
    const quint8 function = quint8(request[7]);
    const quint16 start = start_of(request);
    const quint16 count = qFromBigEndian<quint16>(request.constData() + 10);
    QList<quint16> registers;
    for (int offset = start; offset < start + count; offset += 2)
        registers << ScriptedRawServer::floatRegisters(value_for(offset, 1));
    registers.resize(count);
    return ScriptedRawServer::registersReply(function, registers, transaction);
}
}  // namespace

class GatewayConnectionsTest : public QObject {
    Q_OBJECT
private slots:
    void oneConnectionSlot_data();
    void oneConnectionSlot();
    void connectsArePaced_data();
    void connectsArePaced();
    void strayFramesWithIdZeroAreDropped();
    void requestOnTheWireOutlivesTheRecordsKept();
    void requestFindingTheLinkDownWaitsForTheNextConnect_data();
    void requestFindingTheLinkDownWaitsForTheNextConnect();
};

void GatewayConnectionsTest::oneConnectionSlot_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("reset");
    for (const char* request : {"start count", "held read", "read after a reopen"}) {
        QTest::addRow("%s, turned away by a close", request) << QString(request) << false;
        QTest::addRow("%s, turned away by a reset", request) << QString(request) << true;
    }
}

// A gateway that copies no id and has one connection slot, freed 150 ms
// after its link closes; a connect meanwhile is closed or reset at once.
// A start count of 500 is confirmed on the one link: the first value-1
// echo starts the count before the second value-1 request has gone out, so
// nothing sent is given up. A READ held behind one that is then given up
// goes out on the link opened afresh; turned away there, it goes out again
// once the pause allows, and its value is shown. A link opened afresh and
// turned away with nothing on it is opened again once the pause allows, and
// the next READ is answered there.
void GatewayConnectionsTest::oneConnectionSlot()
{
    QFETCH(QString, request);
    QFETCH(bool, reset);
    const bool startCount = request == "start count";
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    server.setConnectionSlots(1, 150, reset);
    int writes = 0;
    int reads = 0;
    server.setResponder([&](const QByteArray& frame) {
        if (quint8(frame[7]) == 16) {
            ++writes;
            return write_echo(frame);
        }
        if (startCount)
            return limit_reply(6.0f);
        // Held, the second read is lost.
        if (++reads == 2 && request == "held read")
            return QByteArray();
        return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(float(start_of(frame))));
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(startCount ? 200 : 40, server.port());
    // Drawn and linked before the first request: the gateway here answers
    // only once the window's first drawing is done, which on a busy machine
    // outlasts the watchdog.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.sockMain->connected());
    const auto turned_away_then_free = [&] {
        // Turned away while the slot is still taken; once it is free, the
        // pause before the next connect ends.
        return QTest::qWaitFor([&] { return server.turnedAway() == 1; })
               && QTest::qWaitFor([&] { return server.freeSlots() == 1 && w.sockMain->connectPaused(); });
    };
    if (startCount) {
        w.Combo1->setListIndex(92);  // "Active Energy Import Start Count long", register 800
        QTRY_COMPARE(w.parameter_4x().energy_digits(), uint8_t(6));
        w.enter_4x_value->setText("500");
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(w.transaction->text(), success);
        QCOMPARE(writes, 2);
        QCOMPARE(server.requests().back().bytes.mid(7), hex_bytes("10 03 20 00 02 04 00 00 01 F4"));
        QCOMPARE(server.connectionCount(), 1);
    } else if (request == "held read") {
        w.Combo1->setListIndex(2);  // "System Voltage", register 6
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(w.enter_4x_value->text(), QString("6"));
        // The link is opened afresh at once once the last connect is a second
        // old; that second is over before the held read's watchdog starts.
        QTRY_COMPARE(w.sockMain->pauseLeftMs(), 0);
        w.parameter_4x().SEND_Click();  // its answer is lost
        QTRY_COMPARE(reads, 2);
        w.Combo1->setListIndex(16);  // "CT Primary", register 34
        w.parameter_4x().SEND_Click();
        QVERIFY(turned_away_then_free());
        QCOMPARE(w.enter_4x_value->text(), QString());
        end_reconnect_pause(*w.sockMain);
        QTRY_COMPARE(w.enter_4x_value->text(), QString("34"));
        QCOMPARE(server.connectionCount(), 3);
    } else {
        QTRY_COMPARE(w.sockMain->pauseLeftMs(), 0);
        // Opened afresh, as CONNECT or a page's mode after the search opens it.
        w.request_link().reopen_tcp_link();
        QVERIFY(turned_away_then_free());
        end_reconnect_pause(*w.sockMain);
        QTRY_VERIFY(w.sockMain->connected());
        w.Combo1->setListIndex(16);  // "CT Primary", register 34
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(w.enter_4x_value->text(), QString("34"));
        QCOMPARE(server.connectionCount(), 3);
    }
    QCOMPARE(w.transaction->text(), success);
    QCOMPARE(fixture.boxes, QList<shown_box>());
    QCOMPARE(w.request_link().requests_in_flight().size(), 0);
}

void GatewayConnectionsTest::connectsArePaced_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::newRow("nothing listening") << "nothing listening";
    QTest::newRow("closing every link at once") << "closing at once";
    QTest::newRow("resetting every link beyond its one") << "resetting";
}

// Whatever a gateway does with the tool's links, a connect starts no sooner
// than a second after the one before, while polling goes on at its pace.
// Once the gateway takes the link, polling comes back by itself.
void GatewayConnectionsTest::connectsArePaced()
{
    QFETCH(QString, gateway);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    const quint16 port = server.port();
    if (gateway == "nothing listening")
        server.refuse();
    else if (gateway == "closing at once")
        server.setCloseOnAccept(true);
    else
        server.setConnectionSlots(0, 0, true);
    server.setResponder([&](const QByteArray& request) { return meter_answer(request, 0); });
    Bench bench(40);
    MainWindow& w = bench.w();
    bench.pointAt(port);
    int failed = 0;
    QObject::connect(w.sockMain, &SockMain::linkLost, w.sockMain, [&] { ++failed; });
    const auto attempts = [&] { return gateway == "nothing listening" ? failed : server.connectionCount(); };

    QElapsedTimer clock;
    clock.start();
    w.cmdConnect_Click();
    // A link the gateway takes is counted as it is taken, and the tool tells
    // its loss a socket event later: the state is looked at once it is told.
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 4 && w.ipaddress_check_for_3x->isVisible(), 30000);
    // Each connect after the first a second after the one before, at least.
    const qint64 elapsed = clock.elapsed();
    const int made = attempts();
    QVERIFY2(elapsed >= qint64(made - 1) * SockMain::reconnect_pause_ms,
             qPrintable(QStringLiteral("%1 connects in %2 ms").arg(made).arg(elapsed)));
    QVERIFY(w.ipaddress_check_for_3x->isVisible());
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));

    // The gateway takes links again: the values come.
    if (gateway == "nothing listening")
        QVERIFY(server.listen(port));
    server.setCloseOnAccept(false);
    server.setConnectionSlots(1 << 30, 0, false);
    const catalogue_entry& first = catalogue_for(40).entries().front();
    const poll_block* block = measurement_schedule(40)->block_at(1);
    QTRY_COMPARE_WITH_TIMEOUT(w.ListView1->text(block->first_row, block->value_column),
                              float_text(value_for(first.register_offset, 1)), 30000);
    QTRY_VERIFY(w.ipaddress_check_for_3x->isHidden());
}

// A gateway that copies ids sends, before every third answer, a stray frame
// with id 0 and marker values, shaped as the answer to the request on the
// wire. The link has seen ids copied: the stray frames answer nothing, every
// answer is its own request's, and neither a cell nor the log ever holds a
// marker. A link opened afresh starts one request at a time again.
void GatewayConnectionsTest::strayFramesWithIdZeroAreDropped()
{
    constexpr float marker = 77777.0f;
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);  // the ids are written here
    int answers = 0;
    int strays = 0;
    server.setResponder([&](const QByteArray& request) {
        const quint16 id = ScriptedRawServer::transactionOf(request);
        const QByteArray answer = meter_answer(request, id);
        // From the third answer on the link has seen its ids copied.
        if (++answers < 3 || answers % 3 != 0)
            return answer;
        ++strays;
        const quint16 count = qFromBigEndian<quint16>(request.constData() + 10);
        QList<quint16> registers;
        for (int i = 0; i < count; i += 2)
            registers << ScriptedRawServer::floatRegisters(marker);
        registers.resize(count);
        return ScriptedRawServer::registersReply(quint8(request[7]), registers, 0) + answer;
    });
    Bench bench(40);
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    bench.driveTimersByHand();
    w.cmdConnect_Click();
    w.Timer5->fire();
    QTRY_VERIFY(w.Timer1->isEnabled());
    const QString logPath = w.excel_address->text();
    const polling_schedule& schedule = *measurement_schedule(40);
    for (int ticks = 0; ticks < 3 * schedule.end_step(); ++ticks)
        QVERIFY(bench.tick());
    QVERIFY(strays >= 10);
    QVERIFY(!w.request_link().one_at_a_time());
    const QString markerText = float_text(marker);
    for (int step = 1; step < schedule.end_step(); ++step) {
        const poll_block* block = schedule.block_at(step);
        for (int k = 0; k < block->register_count / 2; ++k) {
            QCOMPARE(w.ListView1->text(block->first_row + k, block->value_column),
                     float_text(value_for(block->start_offset + 2 * k, 1)));
        }
    }
    QVERIFY(w.ipaddress_check_for_3x->isHidden());

    // A link opened afresh has copied nothing yet.
    w.request_link().reopen_tcp_link();
    QVERIFY(w.request_link().one_at_a_time());
    w.cmdConnect_Click();
    QVERIFY(w.close());
    SavedWorkbook saved(logPath);
    QVERIFY(saved.isOpen());
    int values = 0;
    for (int row = 1; row <= saved.rowCount(); ++row) {
        QVERIFY2(saved.text(row, 2) != markerText, qPrintable(QStringLiteral("row %1").arg(row)));
        values += saved.text(row, 2) == float_text(value_for(0, 1)) ? 1 : 0;
    }
    QVERIFY(values >= 3);
}

// A gateway that copies no id and answers nothing for now; 33 writes are
// sent on the 4x page, each with a deadline of its own that the test holds.
// Beyond the records kept the oldest queued one ends at once, told as an
// unanswered request is told on its page: the page ends what it awaited and
// the device is reported disconnected. Nothing stalls: the late echo of the
// one that was on the wire comes on a closed link, and the next write is
// answered and confirmed.
void GatewayConnectionsTest::requestOnTheWireOutlivesTheRecordsKept()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    w.parameter_4x().set_deadline_interval(600000);
    w.Combo1->setListIndex(42);  // "Contrast", register 6134
    w.write_select->setValue(true);
    w.enter_4x_value->setText("3");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(server.requests().size(), 1);
    for (std::size_t sends = 1; sends < modbus::RequestTracker::max_in_flight; ++sends)
        w.parameter_4x().SEND_Click();
    QCOMPARE(w.request_link().requests_in_flight().size(), int(modbus::RequestTracker::max_in_flight));
    QVERIFY(fixture.boxes.isEmpty());
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(fixture.boxes, (QList<shown_box>{{"DEVICE DISCONNECTED", "Read/Write (4x) Registers"}}));
    QCOMPARE(w.request_link().requests_in_flight().size(), 0);
    QCOMPARE(server.requests().size(), 1);

    server.sendRaw(write_echo(server.requests().front().bytes), 0);
    server.setResponder([](const QByteArray& request) { return write_echo(request); });
    end_reconnect_pause(*w.sockMain);
    QTRY_VERIFY(w.sockMain->connected());
    // The page was reset: the write is asked for again.
    w.Combo1->setListIndex(42);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("3");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), success);
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(server.requests().back().connection > 0);
    QCOMPARE(fixture.boxes.size(), 1);
}

void GatewayConnectionsTest::requestFindingTheLinkDownWaitsForTheNextConnect_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("copies");
    QTest::newRow("READ after the page's connect was refused") << "refused before" << false;
    QTest::newRow("READ refused once more") << "refused again" << false;
    QTest::newRow("READ while nothing listens") << "away" << false;
    for (const bool copies : {false, true}) {
        const char* ids = copies ? "ids copied" : "id 0";
        QTest::addRow("WRITE after an idle close, %s", ids) << "idle close" << copies;
        QTest::addRow("start count closed after the first echo, %s", ids) << "closed after echo" << copies;
    }
}

// A request that finds the link down, refused by the gateway or closed by it
// once it had answered (an idle time-out), waits for the next connect, paced
// as ever, and goes out on it: no box, and the gateway gets it. A start count
// whose link the gateway closes right after the first value-1 echo writes its
// count on the next link. Only a gateway that stays away through the
// request's tries ends it as before, with the box.
void GatewayConnectionsTest::requestFindingTheLinkDownWaitsForTheNextConnect()
{
    QFETCH(QString, gateway);
    QFETCH(bool, copies);
    const bool startCount = gateway == "closed after echo";
    ScriptedRawServer server;
    QVERIFY(server.listen());
    const quint16 port = server.port();
    server.setCopiesTransaction(copies);
    QList<QByteArray> writes;
    server.setResponder([&](const QByteArray& frame) {
        if (quint8(frame[7]) == 16) {
            writes << frame.mid(7);
            return write_echo(frame);
        }
        if (startCount)
            return limit_reply(6.0f);
        return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(float(start_of(frame))));
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(startCount ? 200 : 40, port);
    // Drawn first: a first draw on a busy machine outlasts a request's watchdog.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.sockMain->connected());
    int linksLost = 0;
    QObject::connect(w.sockMain, &SockMain::linkLost, w.sockMain, [&] { ++linksLost; });
    const auto read = [&](int index) {
        w.Combo1->setListIndex(index);
        w.read_select->setValue(true);
        w.parameter_4x().SEND_Click();
    };

    if (gateway.startsWith("refused") || gateway == "away") {
        // The gateway stops listening (its one slot still taken, say): the
        // link it dropped is opened again and refused.
        server.refuse();
        QTRY_VERIFY((end_reconnect_pause(*w.sockMain), linksLost == 2 && w.sockMain->linkFailed()));
        if (gateway == "refused before")
            QVERIFY(server.listen(port));
        // The last connect a second old: the READ's connect starts at once.
        QTRY_COMPARE(w.sockMain->pauseLeftMs(), 0);
        const int lostBefore = linksLost;
        read(16);  // "CT Primary", register 34
        QVERIFY(fixture.boxes.isEmpty());
        if (gateway != "refused before") {
            // Refused, the READ waits for the next connect.
            QTRY_VERIFY(linksLost == lostBefore + 1 && w.sockMain->connectPaused());
            QVERIFY(fixture.boxes.isEmpty());
            QCOMPARE(w.request_link().requests_in_flight().size(), 1);
        }
        if (gateway == "refused again")
            QVERIFY(server.listen(port));
        if (gateway == "away") {
            // Refused on every try: the READ ends as a lost request does.
            for (int tries = 2; tries <= 1 + RequestLink::max_resends; ++tries) {
                end_reconnect_pause(*w.sockMain);
                QTRY_COMPARE(linksLost, lostBefore + tries);
            }
            QTRY_COMPARE(fixture.boxes, (QList<shown_box>{{"DEVICE DISCONNECTED", "Read/Write (4x) Registers"}}));
            QCOMPARE(w.enter_4x_value->text(), QString());
            QCOMPARE(server.connectionCount(), 1);
            return;
        }
        end_reconnect_pause(*w.sockMain);
        QTRY_COMPARE(w.enter_4x_value->text(), QString("34"));
        QCOMPARE(server.connectionCount(), 2);
    } else if (gateway == "idle close") {
        // Answered, then the link is closed by the gateway.
        server.enqueue({{ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(6.0f))}, 0, 0, true});
        read(2);  // "System Voltage", register 6
        QTRY_COMPARE(w.enter_4x_value->text(), QString("6"));
        QTRY_VERIFY(w.sockMain->linkFailed());
        w.Combo1->setListIndex(16);  // "CT Primary", register 34
        w.write_select->setValue(true);
        w.enter_4x_value->setText("250");
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(w.transaction->text(), success);
        QCOMPARE(writes, QList<QByteArray>{hex_bytes("10 00 22 00 02 04 43 7A 00 00")});
        QCOMPARE(server.requests().back().connection, 1);
    } else {
        // The gateway closes the link as soon as the first value-1 write is echoed.
        server.enqueue(ScriptedRawServer::Action::reply(limit_reply(6.0f)));
        server.enqueue({{ScriptedRawServer::frame(16, hex_bytes("03 20 00 02"))}, 0, 0, true});
        w.Combo1->setListIndex(92);  // "Active Energy Import Start Count long", register 800
        QTRY_COMPARE(w.parameter_4x().energy_digits(), uint8_t(6));
        w.enter_4x_value->setText("500");
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(w.transaction->text(), success);
        // The count went out on the next link and was echoed there.
        QCOMPARE(server.requests().back().bytes.mid(7), hex_bytes("10 03 20 00 02 04 00 00 01 F4"));
        QCOMPARE(server.requests().back().connection, 1);
        QCOMPARE(writes.back(), hex_bytes("10 03 20 00 02 04 00 00 01 F4"));
    }
    QCOMPARE(w.transaction->text(), success);
    QCOMPARE(fixture.boxes, QList<shown_box>());
    QCOMPARE(w.request_link().requests_in_flight().size(), 0);
}

QTEST_MAIN(GatewayConnectionsTest)
#include "test_gateway_connections.moc"
