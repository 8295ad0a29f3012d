// The energy start counts of codes 200, 220 and 240: the limit read when an
// entry is picked, the check at SEND, the two-step write and what ends it.
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

#include "modbus/modbus_frames.h"
#include "setup_fixture.h"
#include "support/simulated_gateway.h"

namespace {
QByteArray limit_read(int reg)
{
    return hex_bytes("00 00 00 00 00 06 01 03") + char(reg >> 8) + char(reg & 0xFF) + hex_bytes("00 02");
}

QByteArray limit_reply(float value)
{
    return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(value));
}

// A start-count write frame: register `reg`, value bytes of `count`.
QByteArray count_frame(int reg, quint32 count)
{
    QByteArray frame = hex_bytes("00 00 00 00 00 0B 01 10");
    frame += char(reg >> 8);
    frame += char(reg & 0xFF);
    frame += hex_bytes("00 02 04");
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += char((count >> shift) & 0xFF);
    return frame;
}

QByteArray echo_of(int reg)
{
    return write_echo(count_frame(reg, 0));
}

const QString success = "Successful transaction";
const QString illegal_value = "Exception : 03 Illegal Data Value";
const QString device_failure = "Exception : 04 Slave Device Failure ";
const QString unconfirmed = "Start count not confirmed, may now read 1";
const shown_box disconnected{"DEVICE DISCONNECTED", "Read/Write (4x) Registers"};

using gateway_fault = SimulatedGateway::Fault;
constexpr quint8 write_function = 16;
// A reply held back so long that the test releases it.
constexpr int until_released = 600000;

// The requests the gateway has received, as "function@register".
QStringList requests_of(const SimulatedGateway& gateway)
{
    QStringList list;
    for (const SimulatedGateway::Request& request : gateway.requests())
        list.append(QString("%1@%2").arg(request.function).arg(request.start));
    return list;
}

// The same, after every reply held back so far has been let go.
QStringList released(SimulatedGateway& gateway)
{
    gateway.releaseDelayedReplies();
    return requests_of(gateway);
}

int writes_received(const SimulatedGateway& gateway)
{
    const std::vector<SimulatedGateway::Request> requests = gateway.requests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [](const SimulatedGateway::Request& request) { return request.function == 16; }));
}

// The limit read and the three frames of a start count of register 800.
const QStringList start_count_800 = {"3@6038", "16@800", "16@800", "16@800"};

// How the operator goes on while a start-count write waits for the gateway.
enum class moving_on { pick_and_read, pick_start_count, send_again, page_1_and_back };

// The answer the gateway gives to one of a start-count write's requests.
enum class answer { echo, lost, late, refused_03, refused_04 };

// A request of the page, on code 200, whose reply the gateway holds back.
enum class held_back { write, read, limit_read };
}  // namespace

class StartCountWriteTest : public QObject {
    Q_OBJECT
private slots:
    void limitReadOnPick_data();
    void limitReadOnPick();
    void limitReadSurvivesAStatusText();
    void countIsWrittenInTwoSteps_data();
    void countIsWrittenInTwoSteps();
    void limitCheck_data();
    void limitCheck();
    void refusedCounts_data();
    void refusedCounts();
    void exceptionToTheCountIsReported();
    void echoOfAnotherRegisterConfirmsNothing();
    void timeOutOfTheCountIsReported();
    void pageChangeDisarms_data();
    void pageChangeDisarms();
    void failedLimitReadClearsItsFlags();
    void limitGoesToTheRegisterRead();
    void countReachesTheGateway_data();
    void countReachesTheGateway();
    void lateReplyIsNotTheLimit_data();
    void lateReplyIsNotTheLimit();
    void writeRunsToItsEndWhileTheOperatorMovesOn_data();
    void writeRunsToItsEndWhileTheOperatorMovesOn();
    void writeEndsUnconfirmed_data();
    void writeEndsUnconfirmed();
    void resultFollowsTheAnswerToEachRequest_data();
    void resultFollowsTheAnswerToEachRequest();
    void gatewayCopyingNoIdIsFollowed_data();
    void gatewayCopyingNoIdIsFollowed();
    void echoAnswersOnlyTheWriteItRepeats();
    void firstEchoLeavesTheSecondValueOneUnsent();

private:
    // Code 200 against `gateway`, "Active Energy Import Start Count long"
    // (register 800) picked, its six-digit limit read, 500 typed and SEND
    // pressed; the watchdog is left to the test.
    static bool send_500(SetupFixture& fixture, SimulatedGateway& gateway)
    {
        gateway.setHoldingFloat(6038, 6.0f);
        gateway.setHoldingFloat(6002, 15.0f);
        gateway.setHoldingInt32(800, 7);
        if (!gateway.start())
            return false;
        MainWindow& w = fixture.start(200, gateway.port());
        w.parameter_4x().set_deadline_interval(until_released);  // the test ends what is held
        w.Combo1->setListIndex(92);
        if (!QTest::qWaitFor([&] { return !w.parameter_4x().limit_read_pending(); }))
            return false;
        w.enter_4x_value->setText("500");
        w.parameter_4x().SEND_Click();
        w.Timer4->setInterval(600000);
        return true;
    }
    // Starts on code `code` and picks `index`, whose limit read the server answers with `limit`.
    MainWindow& pick(SetupFixture& fixture, ScriptedRawServer& server, int code, int index, float limit)
    {
        server.enqueue(ScriptedRawServer::Action::reply(limit_reply(limit)));
        MainWindow& w = fixture.start(code, server.port());
        w.parameter_4x().set_deadline_interval(until_released);  // the test ends what is held
        w.Combo1->setListIndex(index);
        return w;
    }
    // Sends the page's request `held`, which the server leaves unanswered,
    // and waits until the server has it; returns the number of requests then.
    int send_held_back(MainWindow& w, ScriptedRawServer& server, held_back held);
};

int StartCountWriteTest::send_held_back(MainWindow& w, ScriptedRawServer& server, held_back held)
{
    w.parameter_4x().set_deadline_interval(until_released);  // the test ends what is held
    switch (held) {
    case held_back::write:
        w.Combo1->setListIndex(42);  // "Contrast", register 6134
        w.write_select->setValue(true);
        w.enter_4x_value->setText("3");
        w.parameter_4x().SEND_Click();
        break;
    case held_back::read:
        w.Combo1->setListIndex(0);  // "Demand integration time", read mode
        w.parameter_4x().SEND_Click();
        break;
    case held_back::limit_read:
        w.Combo1->setListIndex(97);  // reads 6004
        break;
    }
    w.Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    return QTest::qWaitFor([&] { return server.requests().size() == 1; }) ? 1 : 0;
}

void StartCountWriteTest::limitReadOnPick_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("limitRegister");
    QTest::newRow("200, first count") << 200 << 92 << 6038;
    QTest::newRow("200, last energy count") << 200 << 96 << 6038;
    QTest::newRow("200, first overflow count") << 200 << 97 << 6004;
    QTest::newRow("200, last overflow count") << 200 << 101 << 6004;
    QTest::newRow("220, first count") << 220 << 40 << 6038;
    QTest::newRow("220, first overflow count") << 220 << 45 << 6004;
    QTest::newRow("240, first count") << 240 << 51 << 6038;
    QTest::newRow("240, last overflow count") << 240 << 60 << 6004;
}

void StartCountWriteTest::limitReadOnPick()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(int, limitRegister);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, code, index, 3.0f);

    QVERIFY(!w.read_select->isEnabled());
    QVERIFY(w.write_select->value());
    QTRY_COMPARE(server.received(), as_sent(w, {limit_read(limitRegister)}));
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    QCOMPARE(limitRegister == 6004 ? w.parameter_4x().energy_output_code() : w.parameter_4x().energy_digits(), uint8_t(3));
    QCOMPARE(limitRegister == 6004 ? w.parameter_4x().energy_digits() : w.parameter_4x().energy_output_code(), uint8_t(0));
    QCOMPARE(w.transaction->text(), QString());
    QCOMPARE(w.enter_4x_value->text(), QString());
    // Picking an ordinary entry gives the read mode back.
    w.Combo1->setListIndex(0);
    QVERIFY(w.read_select->isEnabled());
    QVERIFY(w.read_select->value());
}

void StartCountWriteTest::limitReadSurvivesAStatusText()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    server.enqueue(ScriptedRawServer::Action::replyLate(limit_reply(5.0f), 50));
    MainWindow& w = fixture.start(200, server.port());
    w.transaction->setText(success);
    w.Combo1->setListIndex(94);
    QCOMPARE(w.parameter_4x().requests_awaited(), 1);
    QTRY_COMPARE(w.parameter_4x().energy_digits(), uint8_t(5));
    QVERIFY(!w.parameter_4x().limit_read_pending());
    QCOMPARE(w.transaction->text(), QString());
}

void StartCountWriteTest::countIsWrittenInTwoSteps_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<quint32>("count");
    QTest::newRow("500") << "500" << 500u;
    QTest::newRow("2.5 is 2") << "2.5" << 2u;
    QTest::newRow("3.5 is 4") << "3.5" << 4u;
    QTest::newRow("0") << "0" << 0u;
}

void StartCountWriteTest::countIsWrittenInTwoSteps()
{
    QFETCH(QString, typed);
    QFETCH(quint32, count);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 92, 6.0f);  // register 800, six digits
    QTRY_COMPARE(w.parameter_4x().energy_digits(), uint8_t(6));
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    server.enqueue(ScriptedRawServer::Action::silent());
    w.enter_4x_value->setText(typed);
    w.parameter_4x().SEND_Click();

    const QByteArray one = count_frame(800, 1);
    QTRY_COMPARE(server.received(), as_sent(w, {limit_read(6038), one, one, count_frame(800, count)}));
    // Both echoes of the value 1 are in; the count's own echo is not.
    QTRY_VERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::count);
    QCOMPARE(w.transaction->text(), QString());
    QCOMPARE(w.parameter_4x().requests_awaited(), 1);
    server.sendRaw(echo_of(800));
    QTRY_COMPARE(w.transaction->text(), success);
    QCOMPARE(w.parameter_4x().requests_awaited(), 0);
    QVERIFY(!w.Timer4->isEnabled());
    QVERIFY(fixture.boxes.isEmpty());
}

void StartCountWriteTest::limitCheck_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<float>("limit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("written");
    QTest::newRow("six digits, 999999") << 92 << 6.0f << "999999" << true;
    QTest::newRow("six digits, 1000000") << 92 << 6.0f << "1000000" << false;
    QTest::newRow("no digits read, 0") << 93 << 0.0f << "0" << true;
    QTest::newRow("no digits read, 1") << 93 << 0.0f << "1" << false;
    QTest::newRow("nine digits, 999999999") << 96 << 9.0f << "999999999" << true;
    QTest::newRow("ten digits") << 96 << 10.0f << "5" << false;
    QTest::newRow("output 2, 814, 99999") << 98 << 2.0f << "99999" << true;
    QTest::newRow("output 2, 814, 100000") << 98 << 2.0f << "100000" << false;
    QTest::newRow("output 2, 812, 100000") << 97 << 2.0f << "100000" << false;
    QTest::newRow("output 1, 820, 99999999") << 101 << 1.0f << "99999999" << true;
    QTest::newRow("output 3, 816, 100") << 99 << 3.0f << "100" << false;
}

void StartCountWriteTest::limitCheck()
{
    QFETCH(int, index);
    QFETCH(float, limit);
    QFETCH(QString, typed);
    QFETCH(bool, written);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, index, limit);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    const QByteArray limitRead = server.received();
    w.enter_4x_value->setText(typed);
    w.parameter_4x().SEND_Click();

    if (written) {
        QTRY_COMPARE(server.received().size(), limitRead.size() + 34);
        const QByteArray one = count_frame(w.address_4x, 1);
        QCOMPARE(server.received().mid(limitRead.size()), as_sent(w, {one, one}));
        QCOMPARE(w.transaction->text(), QString());
    } else {
        QCOMPARE(w.transaction->text(), illegal_value);
        QVERIFY(!w.Timer4->isEnabled());
        QCOMPARE(received_so_far(w, server), limitRead);
    }
}

void StartCountWriteTest::refusedCounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("no number") << "1.2.3" << "enter value in numeric only (0 to 9)";
    QTest::newRow("negative") << "-5" << "Value out of range";
    QTest::newRow("beyond 32 bits") << "3000000000" << "Value out of range";
}

void StartCountWriteTest::refusedCounts()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 97, 1.0f);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText(typed);
    w.parameter_4x().SEND_Click();
    QCOMPARE(w.transaction->text(), text);
    QVERIFY(!w.Timer4->isEnabled());
    QCOMPARE(received_so_far(w, server), as_sent(w, {limit_read(6004)}));
}

void StartCountWriteTest::exceptionToTheCountIsReported()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 92, 6.0f);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    server.enqueue(ScriptedRawServer::Action::reply(ScriptedRawServer::exceptionFrame(16, 4)));
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), QString("Exception : 04 Slave Device Failure "));
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
}

// An echo that names another register tells nothing of the value-1 write:
// with the other value-1 request refused, the count is never sent and the
// operator learns that the meter may hold 1.
void StartCountWriteTest::echoOfAnotherRegisterConfirmsNothing()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 92, 6.0f);  // register 800
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(801)));
    server.enqueue(ScriptedRawServer::Action::reply(ScriptedRawServer::exceptionFrame(16, 3)));
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();

    // The echo of 801 answers no value-1 write; the refusal answers one, and
    // the other ends at its deadline with the count unknown.
    QTRY_COMPARE(setup_deadlines(w).size(), 1);
    pass_setup_deadlines(w);
    QTRY_COMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0], disconnected);
    QCOMPARE(w.transaction->text(), unconfirmed);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QVERIFY(!w.holding_request);
    const QByteArray one = count_frame(800, 1);
    QCOMPARE(received_so_far(w, server), as_sent(w, {limit_read(6038), one, one}));
}

void StartCountWriteTest::timeOutOfTheCountIsReported()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 92, 6.0f);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    server.enqueue(ScriptedRawServer::Action::silent());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();
    QTRY_VERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::count);
    QCOMPARE(w.parameter_4x().requests_awaited(), 1);
    pass_setup_deadlines(w);
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
    QCOMPARE(w.transaction->text(), unconfirmed);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
}

void StartCountWriteTest::pageChangeDisarms_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<QByteArray>("late");  // built with id 0: sent with the newest request's id; empty: none comes
    const QByteArray none;
    QTest::newRow("write") << int(held_back::write) << ScriptedRawServer::frame(16, hex_bytes("17 F6 00 02"));
    QTest::newRow("read") << int(held_back::read) << limit_reply(15.0f);
    QTest::newRow("limit read") << int(held_back::limit_read) << limit_reply(1.0f);
    QTest::newRow("write, never answered") << int(held_back::write) << none;
    QTest::newRow("limit read, never answered") << int(held_back::limit_read) << none;
}

void StartCountWriteTest::pageChangeDisarms()
{
    QFETCH(int, pending);
    QFETCH(QByteArray, late);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    QVERIFY(send_held_back(w, server, held_back(pending)) > 0);
    const QByteArray sent = server.received();

    // The page's reads are given up with the page; a write's answer is still
    // awaited, until its own deadline.
    w.SSTab1->setCurrentPage(3);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QVERIFY(!w.parameter_4x().limit_read_pending());
    const bool write = held_back(pending) == held_back::write;
    QCOMPARE(w.parameter_4x().requests_awaited(), write ? 1 : 0);
    if (late.isEmpty()) {
        pass_setup_deadlines(w);
        QCOMPARE(fixture.boxes.size(), write ? 1 : 0);
        if (write)
            QCOMPARE(fixture.boxes[0], disconnected);
        return;
    }
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    if (write) {
        server.sendRaw(late);
    } else {
        // A read given up before the gateway has copied an id: its link is
        // opened afresh, and its late answer comes on the closed one; on the
        // fresh link it answers nothing either.
        QTRY_COMPARE(server.connectionCount(), 2);
        server.sendRaw(late, 0);
        server.sendRaw(late, 1);
    }
    QTRY_COMPARE(arrivals.count(), 1);
    QVERIFY(!w.Timer4->isEnabled());
    QVERIFY(fixture.boxes.isEmpty());
    QVERIFY(w.connection_established);
    QCOMPARE(received_so_far(w, server), sent);
}

void StartCountWriteTest::failedLimitReadClearsItsFlags()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());

    // The link broke under the page: the limit read cannot be sent.
    w.sockMain->close();
    w.Combo1->setListIndex(92);
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
    QVERIFY(!w.parameter_4x().limit_read_pending());

    // A limit read that gets no reply ends at its deadline just the same.
    server.enqueue(ScriptedRawServer::Action::silent());
    w.parameter_4x().set_deadline_interval(until_released);
    w.Combo1->setListIndex(92);
    QTRY_COMPARE(server.received(), as_sent(w, {limit_read(6038)}));
    QVERIFY(w.parameter_4x().limit_read_pending());
    pass_setup_deadlines(w);
    QVERIFY(!w.parameter_4x().limit_read_pending());

    // The next read shows its value and its success.
    server.setResponder([](const QByteArray&) { return limit_reply(7.0f); });
    w.Combo1->setListIndex(0);
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.enter_4x_value->text(), QString("7"));
    QCOMPARE(w.transaction->text(), success);
    QCOMPARE(w.parameter_4x().energy_digits(), uint8_t(0));
}

void StartCountWriteTest::limitGoesToTheRegisterRead()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    server.enqueue(ScriptedRawServer::Action::replyLate(limit_reply(2.0f), 200));
    MainWindow& w = fixture.start(200, server.port());
    w.Combo1->setListIndex(97);  // reads 6004, the energy output code
    w.Combo1->setListIndex(5);   // an ordinary entry is chosen when the reply comes
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    QCOMPARE(w.parameter_4x().energy_output_code(), uint8_t(2));
    QCOMPARE(w.parameter_4x().energy_digits(), uint8_t(0));
    QCOMPARE(w.enter_4x_value->text(), QString());
    QCOMPARE(w.transaction->text(), QString());
}

void StartCountWriteTest::countReachesTheGateway_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("limitRegister");
    QTest::addColumn<float>("limit");
    QTest::addColumn<qint32>("count");
    QTest::newRow("200, 800") << 200 << 92 << 800 << 6038 << 6.0f << 500;
    QTest::newRow("220, 812") << 220 << 45 << 812 << 6004 << 1.0f << 12345678;
    QTest::newRow("240, 808") << 240 << 55 << 808 << 6038 << 9.0f << 987654321;
}

void StartCountWriteTest::countReachesTheGateway()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(int, reg);
    QFETCH(int, limitRegister);
    QFETCH(float, limit);
    QFETCH(qint32, count);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    gateway.setHoldingFloat(quint16(limitRegister), limit);
    SetupFixture fixture;
    MainWindow& w = fixture.start(code, gateway.port());
    w.Combo1->setListIndex(index);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText(QString::number(count));
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), success);
    QCOMPARE(gateway.holdingInt32(quint16(reg)), count);
    const std::vector<SimulatedGateway::Request> expected = {
        {1, 3, quint16(limitRegister), 2}, {1, 16, quint16(reg), 2}, {1, 16, quint16(reg), 2}, {1, 16, quint16(reg), 2}};
    QCOMPARE(gateway.requests(), expected);
}

void StartCountWriteTest::lateReplyIsNotTheLimit_data()
{
    QTest::addColumn<int>("earlier");
    QTest::addColumn<QByteArray>("late");  // built with id 0: sent with the held request's id
    QTest::newRow("reply of a 4x read") << int(held_back::read) << limit_reply(3.0f);
    QTest::newRow("reply of another limit read") << int(held_back::limit_read) << limit_reply(1.0f);
}

void StartCountWriteTest::lateReplyIsNotTheLimit()
{
    QFETCH(int, earlier);
    QFETCH(QByteArray, late);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    const int sent_before = send_held_back(w, server, held_back(earlier));
    QVERIFY(sent_before > 0);
    const quint16 held_id = ScriptedRawServer::transactionOf(server.requests()[0].bytes);

    // Register 802: its limit read takes the place of what the page waited for.
    w.Combo1->setListIndex(93);
    QTRY_COMPARE(server.requests().size(), sent_before + 1);
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    server.sendRaw(ScriptedRawServer::numbered({late}, held_id));
    QTRY_COMPARE(arrivals.count(), 1);
    QVERIFY(w.parameter_4x().limit_read_pending());  // the limit read is still awaited
    server.sendRaw(limit_reply(6.0f));
    QTRY_COMPARE(arrivals.count(), 2);
    QCOMPARE(w.transaction->text(), QString());
    QCOMPARE(w.enter_4x_value->text(), QString());

    // Six digits: the largest count is written.
    const qsizetype before_send = server.received().size();
    w.enter_4x_value->setText("999999");
    w.parameter_4x().SEND_Click();
    QCOMPARE(w.transaction->text(), QString());
    const QByteArray one = count_frame(802, 1);
    QTRY_COMPARE(server.received().mid(before_send), as_sent(w, {one, one}));
}

void StartCountWriteTest::writeRunsToItsEndWhileTheOperatorMovesOn_data()
{
    QTest::addColumn<bool>("atCount");  // the operator moves on while the count, not the value 1, waits
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("then");  // the requests after the start count's own
    QTest::addColumn<qint32>("count");      // what register 800 ends at
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("value");
    const QStringList again = {"16@800", "16@800", "16@800"};
    for (bool atCount : {false, true}) {
        const char* step = atCount ? "count waits" : "value 1 waits";
        QTest::addRow("%s: another pick and SEND", step)
            << atCount << int(moving_on::pick_and_read) << QStringList{"3@6002"} << 500 << success << "15";
        QTest::addRow("%s: another start count picked", step)
            << atCount << int(moving_on::pick_start_count) << QStringList{"3@6038"} << 500 << "" << "";
        QTest::addRow("%s: SEND again", step)
            << atCount << int(moving_on::send_again) << again << 600 << success << "600";
        QTest::addRow("%s: page 1 and back", step)
            << atCount << int(moving_on::page_1_and_back) << QStringList{} << 500 << "" << "";
    }
}

// The gateway holds its echoes back; the operator goes on working meanwhile.
// The write still ends with the count typed at SEND, in register 800; what
// the operator asked for meanwhile goes out after it, in order.
void StartCountWriteTest::writeRunsToItsEndWhileTheOperatorMovesOn()
{
    QFETCH(bool, atCount);
    QFETCH(int, how);
    QFETCH(QStringList, then);
    QFETCH(qint32, count);
    QFETCH(QString, status);
    QFETCH(QString, value);
    SimulatedGateway gateway;
    gateway.addFault(gateway_fault{write_function, 0, until_released});
    SetupFixture fixture;
    QVERIFY(send_500(fixture, gateway));
    MainWindow& w = fixture.w();
    QTRY_COMPARE(writes_received(gateway), 2);
    if (atCount) {
        gateway.releaseDelayedReplies();
        QTRY_COMPARE(writes_received(gateway), 3);
    }

    switch (moving_on(how)) {
    case moving_on::pick_and_read:
        w.Combo1->setListIndex(0);  // "Demand integration time", 6002
        w.parameter_4x().SEND_Click();
        QCOMPARE(w.enter_4x_value->text(), QString());
        break;
    case moving_on::pick_start_count:
        w.Combo1->setListIndex(93);  // register 802, limit in 6038
        break;
    case moving_on::send_again:
        w.enter_4x_value->setText("600");
        w.parameter_4x().SEND_Click();
        break;
    case moving_on::page_1_and_back:
        w.show_page(page::measurements);
        w.show_page(page::parameter_4x);
        break;
    }
    QCOMPARE(w.transaction->text(), QString());
    QVERIFY(w.parameter_4x().requests_awaited() > 0);

    QTRY_COMPARE_WITH_TIMEOUT(released(gateway), start_count_800 + then, 20000);
    QTRY_VERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QTRY_COMPARE(w.transaction->text(), status);
    QCOMPARE(w.enter_4x_value->text(), value);
    QCOMPARE(gateway.holdingInt32(800), count);
    QCOMPARE(gateway.holdingInt32(802), 0);
    QCOMPARE(fixture.boxes, QList<shown_box>());
}

void StartCountWriteTest::writeEndsUnconfirmed_data()
{
    QTest::addColumn<bool>("atCount");
    QTest::addColumn<QString>("ending");  // "watchdog", "link lost", "search page"
    QTest::addColumn<qint32>("count");    // what register 800 holds, unconfirmed
    for (const char* ending : {"watchdog", "link lost", "search page"}) {
        QTest::addRow("value 1 unanswered, %s", ending) << false << ending << 1;
        QTest::addRow("count unanswered, %s", ending) << true << ending << 500;
    }
}

// A step gets no answer: neither a pick, a SEND nor a status text ends its
// wait, but its watchdog, a failed link or the search page's closing of the
// link does; the operator is told the count may now read 1.
void StartCountWriteTest::writeEndsUnconfirmed()
{
    QFETCH(bool, atCount);
    QFETCH(QString, ending);
    QFETCH(qint32, count);
    SimulatedGateway gateway;
    gateway.addFault(gateway_fault{write_function, atCount ? 3 : 0, 0, true});
    SetupFixture fixture;
    QVERIFY(send_500(fixture, gateway));
    MainWindow& w = fixture.w();
    QTRY_COMPARE(writes_received(gateway), atCount ? 3 : 2);

    // "Contrast" (6134) read: its SEND waits for the write.
    w.Combo1->setListIndex(42);
    w.parameter_4x().SEND_Click();
    w.transaction->setText("enter value in numeric only (0 to 9)");
    QVERIFY(w.parameter_4x().requests_awaited() > 0);
    QVERIFY(w.parameter_4x().long_write_waiting() != Parameter4xPage::long_write_step::idle);

    if (ending == "watchdog") {
        pass_setup_deadlines(w);
    } else if (ending == "link lost") {
        gateway.dropConnection();
        QTRY_COMPARE(fixture.boxes.size(), 1);
    } else {
        w.show_page(page::search);
        // Told once the page mode that closed the link is over.
        QVERIFY(fixture.boxes.isEmpty());
        QTRY_COMPARE(fixture.boxes.size(), 1);
    }
    QCOMPARE(fixture.boxes, QList<shown_box>{disconnected});
    // The search page's status box is another: the notice waits for the 4x page.
    QCOMPARE(ending == "search page" ? w.parameter_4x().kept_status_text() : w.transaction->text(), unconfirmed);
    if (ending != "search page")
        QCOMPARE(w.enter_4x_value->text(), QString());
    if (ending == "search page") {
        // The search page empties the host box: back on the page, it is typed again.
        w.show_page(page::parameter_4x);
        w.txtHost->setText("127.0.0.1");
    }
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QCOMPARE(gateway.holdingInt32(800), count);

    // Nothing of the write is sent any more, nor the read that waited for it.
    gateway.clearRequests();
    w.Combo1->setListIndex(0);
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.enter_4x_value->text(), QString("15"));
    QCOMPARE(requests_of(gateway), QStringList{"3@6002"});
    QCOMPARE(fixture.boxes.size(), 1);
}

void StartCountWriteTest::resultFollowsTheAnswerToEachRequest_data()
{
    QTest::addColumn<int>("first");   // to the first value-1 request
    QTest::addColumn<int>("second");  // to the second
    QTest::addColumn<int>("ofCount"); // to the count's own request
    QTest::addColumn<qint32>("count");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("unanswered");  // ends at its watchdog, with the "DEVICE DISCONNECTED" box
    const int echo = int(answer::echo), lost = int(answer::lost), late = int(answer::late);
    const int refused_03 = int(answer::refused_03), refused_04 = int(answer::refused_04);
    QTest::newRow("first echo lost") << lost << echo << echo << 500 << success << false;
    QTest::newRow("first echo late") << late << echo << echo << 500 << success << false;
    QTest::newRow("second refused, 04") << echo << refused_04 << echo << 500 << success << false;
    QTest::newRow("first refused, 03") << refused_03 << echo << echo << 500 << success << false;
    QTest::newRow("first refused, 04") << refused_04 << echo << echo << 500 << success << false;
    QTest::newRow("both refused") << refused_03 << refused_03 << echo << 7 << illegal_value << false;
    QTest::newRow("both refused, 03 then 04") << refused_03 << refused_04 << echo << 7 << device_failure << false;
    QTest::newRow("first refused, second unanswered") << refused_03 << lost << echo << 1 << unconfirmed << true;
    QTest::newRow("first unanswered, second refused") << lost << refused_04 << echo << 1 << unconfirmed << true;
    QTest::newRow("count refused") << echo << echo << refused_04 << 1 << device_failure << false;
    QTest::newRow("count unanswered") << echo << echo << lost << 500 << unconfirmed << true;
}

// Each request's own answer decides: the echo of either value-1 request
// starts the count, both refused leave the old count (7), and the count's
// own answer is the result shown.
void StartCountWriteTest::resultFollowsTheAnswerToEachRequest()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, ofCount);
    QFETCH(qint32, count);
    QFETCH(QString, status);
    QFETCH(bool, unanswered);
    SimulatedGateway gateway;
    const QList<int> answers = {first, second, ofCount};
    for (int nth = 1; nth <= 3; ++nth) {
        gateway_fault fault{write_function, nth};
        switch (answer(answers[nth - 1])) {
        case answer::echo: continue;
        case answer::lost: fault.drop = true; break;
        case answer::late: fault.delayMs = until_released; break;
        case answer::refused_03: fault.exception = 3; break;
        case answer::refused_04: fault.exception = 4; break;
        }
        gateway.addFault(fault);
    }
    // The count goes out on the echo of either value-1 request.
    const bool count_sent = first == int(answer::echo) || second == int(answer::echo);
    // Answers that come while the write is under way.
    int answered = 0;
    for (int nth = 0; nth < (count_sent ? 3 : 2); ++nth)
        answered += answers[nth] != int(answer::lost) && answers[nth] != int(answer::late);
    SetupFixture fixture;
    QVERIFY(send_500(fixture, gateway));
    MainWindow& w = fixture.w();
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);

    QTRY_COMPARE(writes_received(gateway), count_sent ? 3 : 2);
    QTRY_COMPARE(arrivals.count(), answered);
    if (unanswered) {
        QVERIFY(w.parameter_4x().requests_awaited() > 0);
        pass_setup_deadlines(w);
    }
    QTRY_COMPARE(w.transaction->text(), status);
    QCOMPARE(fixture.boxes, unanswered ? QList<shown_box>{disconnected} : QList<shown_box>());
    QCOMPARE(w.enter_4x_value->text(), QString(unanswered ? "" : "500"));
    QCOMPARE(gateway.holdingInt32(800), count);
    QCOMPARE(requests_of(gateway), count_sent ? start_count_800 : start_count_800.mid(0, 3));
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QVERIFY(!w.Timer4->isEnabled());

    // A late echo of a value 1, once the count is confirmed, changes nothing.
    gateway.releaseDelayedReplies();
    if (first == int(answer::late))
        QTRY_COMPARE(arrivals.count(), answered + 1);
    QCOMPARE(w.transaction->text(), status);
    QCOMPARE(fixture.boxes.size(), unanswered ? 1 : 0);
}

void StartCountWriteTest::gatewayCopyingNoIdIsFollowed_data()
{
    QTest::addColumn<bool>("refused");  // both value-1 requests refused with exception 03
    QTest::newRow("echoed") << false;
    QTest::newRow("refused") << true;
}

// A gateway that answers every request with id 0: one request at a time goes
// out, and each answer is its own. The first value-1 request's echo starts
// the count's step before the second has gone out, which then never does;
// refused, the second goes out in its turn and is refused too.
void StartCountWriteTest::gatewayCopyingNoIdIsFollowed()
{
    QFETCH(bool, refused);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    server.setResponder([refused](const QByteArray& request) {
        if (quint8(request[7]) == 3)
            return limit_reply(6.0f);
        return refused ? ScriptedRawServer::exceptionFrame(16, 3) : write_echo(request);
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    w.Combo1->setListIndex(92);
    QTRY_COMPARE(w.parameter_4x().energy_digits(), uint8_t(6));
    QVERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();

    QTRY_COMPARE(w.transaction->text(), refused ? illegal_value : success);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    const QByteArray one = count_frame(800, 1);
    // Echoed, the second value-1 request was given its id but never went out.
    const quint16 last = w.request_link().requests_in_flight().last_transaction();
    const QByteArray sent = refused ? as_sent(w, {limit_read(6038), one, one})
                                    : ScriptedRawServer::numbered({limit_read(6038), one}, quint16(last - 3))
                                          + ScriptedRawServer::numbered({count_frame(800, 500)}, last);
    QCOMPARE(received_so_far(w, server), sent);
    QCOMPARE(fixture.boxes, QList<shown_box>());
    // All of it on the one link.
    QCOMPARE(server.connectionCount(), 1);
}

// A gateway that answers with id 0: a write of the first parameter is refused
// late, and a start count of 500 goes out meanwhile. The count's echoes
// repeat register 800 and answer the count alone; the refusal is the first
// write's, and reaches the operator.
void StartCountWriteTest::echoAnswersOnlyTheWriteItRepeats()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    server.enqueue(ScriptedRawServer::Action::replyLate(ScriptedRawServer::exceptionFrame(16, 4), 1000));
    server.setResponder([](const QByteArray& request) {
        if (quint8(request[7]) == 3)
            return limit_reply(6.0f);
        return write_echo(request);
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    w.parameter_4x().set_deadline_interval(until_released);  // the test ends what is held
    w.Combo1->setListIndex(0);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("5");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(server.requests().size(), 1);
    w.Combo1->setListIndex(92);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();

    QTRY_COMPARE(w.transaction->text(), success);
    QTRY_COMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0], (shown_box{modbus::exception_text(4), "Exception"}));
    QCOMPARE(w.transaction->text(), success);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QCOMPARE(w.parameter_4x().requests_awaited(), 0);
    QCOMPARE(server.requests().back().bytes.mid(7), count_frame(800, 500).mid(7));
}

// A gateway that answers with id 0 echoes the first value-1 request while
// the second waits its turn: the echo's steps start the count, so the second
// never goes out and nothing sent is given up; the count goes out on the
// same link, and its own echo confirms it.
void StartCountWriteTest::firstEchoLeavesTheSecondValueOneUnsent()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    int writes = 0;
    server.setResponder([&](const QByteArray& request) {
        if (quint8(request[7]) == 3)
            return limit_reply(6.0f);
        // The test sends the first echo itself.
        return ++writes == 1 ? QByteArray() : write_echo(request);
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    // The test, not the clock, ends what the gateway never answers.
    w.parameter_4x().set_deadline_interval(until_released);
    w.Combo1->setListIndex(92);
    QTRY_COMPARE(w.parameter_4x().energy_digits(), uint8_t(6));
    QVERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(writes, 1);
    const ScriptedRawServer::Request first = server.requests().back();
    QCOMPARE(first.bytes.mid(7), count_frame(800, 1).mid(7));
    server.sendRaw(write_echo(first.bytes), first.connection);

    QTRY_COMPARE(w.transaction->text(), success);
    QCOMPARE(fixture.boxes, QList<shown_box>());
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QCOMPARE(w.parameter_4x().requests_awaited(), 0);
    QCOMPARE(writes, 2);
    QCOMPARE(server.requests().back().bytes.mid(7), count_frame(800, 500).mid(7));
    QCOMPARE(server.connectionCount(), 1);
}

QTEST_MAIN(StartCountWriteTest)
#include "test_start_count_write.moc"
