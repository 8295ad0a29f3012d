// The energy start counts of codes 200, 220 and 240: the limit read when an
// entry is picked, the check at SEND, the two-step write and what ends it.
#include <QSignalSpy>
#include <QtTest>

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

// A request of the page, on code 200, whose reply the gateway holds back.
enum class held_back { value_one_write, write, read, limit_read };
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
    void exceptionToTheFirstFrameWritesNothingMore_data();
    void exceptionToTheFirstFrameWritesNothingMore();
    void exceptionToTheCountIsReported();
    void echoOfAnotherRegisterEndsTheWrite();
    void timeOutOfTheCountIsReported();
    void pageChangeDisarms_data();
    void pageChangeDisarms();
    void failedLimitReadClearsItsFlags();
    void limitGoesToTheRegisterRead();
    void countReachesTheGateway_data();
    void countReachesTheGateway();
    void lateReplyIsNotTheLimit_data();
    void lateReplyIsNotTheLimit();

private:
    // Starts on code `code` and picks `index`, whose limit read the server answers with `limit`.
    MainWindow& pick(SetupFixture& fixture, ScriptedRawServer& server, int code, int index, float limit)
    {
        server.enqueue(ScriptedRawServer::Action::reply(limit_reply(limit)));
        MainWindow& w = fixture.start(code, server.port());
        w.Combo1->setListIndex(index);
        return w;
    }
    // Sends the page's request `held`, which the server leaves unanswered,
    // and waits until the server has it; returns the number of requests then.
    int send_held_back(MainWindow& w, ScriptedRawServer& server, held_back held);
};

int StartCountWriteTest::send_held_back(MainWindow& w, ScriptedRawServer& server, held_back held)
{
    int sent = 1;
    switch (held) {
    case held_back::value_one_write:
        server.enqueue(ScriptedRawServer::Action::reply(limit_reply(3.0f)));
        w.Combo1->setListIndex(92);  // register 800, three digits
        if (!QTest::qWaitFor([&] { return !w.parameter_4x().limit_read_pending(); }))
            return 0;
        w.enter_4x_value->setText("500");
        w.parameter_4x().SEND_Click();
        sent = 3;  // the limit read, then the two value-1 frames
        break;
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
    return QTest::qWaitFor([&] { return server.requests().size() == sent; }) ? sent : 0;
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
    QVERIFY(w.Timer4->isEnabled());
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
    QTRY_VERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::count_echo);
    QCOMPARE(w.transaction->text(), QString());
    QVERIFY(w.Timer4->isEnabled());
    server.sendRaw(echo_of(800));
    QTRY_COMPARE(w.transaction->text(), success);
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

void StartCountWriteTest::exceptionToTheFirstFrameWritesNothingMore_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("3, the byte of an echo of 800") << 3 << "Exception : 03 Illegal Data Value";
    QTest::newRow("2") << 2 << "Exception : 02 Illegal Data Address";
}

void StartCountWriteTest::exceptionToTheFirstFrameWritesNothingMore()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 92, 6.0f);
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    server.enqueue(ScriptedRawServer::Action::reply(ScriptedRawServer::exceptionFrame(16, quint8(code))));
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(800)));
    w.enter_4x_value->setText("500");
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    w.parameter_4x().SEND_Click();

    const QByteArray one = count_frame(800, 1);
    QTRY_COMPARE(arrivals.count(), 2);  // the exception, then the echo of the second frame
    QCOMPARE(w.transaction->text(), text);
    QCOMPARE(received_so_far(w, server), as_sent(w, {limit_read(6038), one, one}));
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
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

void StartCountWriteTest::echoOfAnotherRegisterEndsTheWrite()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = pick(fixture, server, 200, 92, 6.0f);  // register 800
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    server.enqueue(ScriptedRawServer::Action::reply(echo_of(801)));
    server.enqueue(ScriptedRawServer::Action::silent());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();

    // Handled as an ordinary write echo: reported, and no flag is left set.
    QTRY_COMPARE(w.transaction->text(), success);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QVERIFY(!w.holding_request);
    // The count itself is not written on the strength of it, nor on the later echo.
    const QByteArray one = count_frame(800, 1);
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    server.sendRaw(echo_of(800));
    QTRY_COMPARE(arrivals.count(), 1);
    QCOMPARE(server.received(), as_sent(w, {limit_read(6038), one, one}));
    QCOMPARE(w.transaction->text(), success);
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
    QTRY_VERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::count_echo);
    QVERIFY(w.Timer4->isEnabled());
    w.Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    w.Timer4->fire();
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
    QVERIFY(w.transaction->text() != success);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
}

void StartCountWriteTest::pageChangeDisarms_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<QByteArray>("late");  // built with id 0: sent with the newest request's id; empty: none comes
    const QByteArray none;
    QTest::newRow("start-count write") << int(held_back::value_one_write) << echo_of(800);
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

    // The user-assignable page's mode leaves the watchdog as it is: the
    // page's wait is over, but the device's answer (taken for nothing) or
    // its silence is still what ends the watchdog.
    w.SSTab1->setCurrentPage(3);
    QVERIFY(w.parameter_4x().long_write_waiting() == Parameter4xPage::long_write_step::idle);
    QVERIFY(!w.parameter_4x().limit_read_pending());
    QVERIFY(w.Timer4->isEnabled());
    if (late.isEmpty()) {
        w.Timer4->fire();
        QCOMPARE(fixture.boxes.size(), 1);
        QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
        return;
    }
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    server.sendRaw(late);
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
    QVERIFY(!w.parameter_4x().success_text_suppressed());

    // A limit read that gets no reply ends at the time-out just the same.
    server.enqueue(ScriptedRawServer::Action::silent());
    w.Combo1->setListIndex(92);
    QTRY_COMPARE(server.received(), as_sent(w, {limit_read(6038)}));
    QVERIFY(w.parameter_4x().limit_read_pending());
    w.Timer4->fire();
    QVERIFY(!w.parameter_4x().limit_read_pending());
    QVERIFY(!w.parameter_4x().success_text_suppressed());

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
    QTest::newRow("echo of the value-1 write") << int(held_back::value_one_write) << echo_of(800);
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
    // The first of the two value-1 frames, or the only request.
    const int held = held_back(earlier) == held_back::value_one_write ? 1 : 0;
    const quint16 held_id = ScriptedRawServer::transactionOf(server.requests()[held].bytes);

    // Register 802: its limit read takes the place of what the page waited for.
    w.Combo1->setListIndex(93);
    QTRY_COMPARE(server.requests().size(), sent_before + 1);
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    server.sendRaw(ScriptedRawServer::numbered({late}, held_id));
    QTRY_COMPARE(arrivals.count(), 1);
    QVERIFY(w.Timer4->isEnabled());  // the limit read is still awaited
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

QTEST_MAIN(StartCountWriteTest)
#include "test_start_count_write.moc"
