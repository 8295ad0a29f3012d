// The 4x page: reading and writing one set-up parameter against loopback
// gateways, the page's refusals and key filter, and the masked password.
#include <QPushButton>
#include <QtTest>

#include "support/scripted_raw_server.h"

#include "modbus/modbus_frames.h"
#include "setup_fixture.h"
#include "support/simulated_gateway.h"

namespace {
// Answers reads with `value` in every register pair and echoes writes.
void answer_reads_and_writes(ScriptedRawServer& server, float value)
{
    server.setResponder([value](const QByteArray& request) {
        const quint8 function = quint8(request[7]);
        if (function == 16)
            return write_echo(request);
        return ScriptedRawServer::registersReply(function, ScriptedRawServer::floatRegisters(value));
    });
}
}  // namespace

class Parameter4xPageTest : public QObject {
    Q_OBJECT
private slots:
    void lostEchoHoldsBackNoLaterEcho();
    void readAfterAGivenUpReadGoesOutAtOnce();
    void readShowsTheGatewayValue_data();
    void readShowsTheGatewayValue();
    void secondSearchTickAfterThePageIsLeftEndsNoRead();
    void writeSendsTheFrame_data();
    void writeSendsTheFrame();
    void writeReachesTheGateway_data();
    void writeReachesTheGateway();
    void exceptionShowsItsText_data();
    void exceptionShowsItsText();
    void refusals_data();
    void refusals();
    void keyFilter();
    void passwordIsMasked();
    void networkPasswordWriteIsMasked();
    void pickWithoutHostDisablesSend();
    void neitherFlagOnlyLooksUpTheRegister();
    void pickReplacesTheRequestInFlight_data();
    void pickReplacesTheRequestInFlight();
    void writeAnswerReachesTheOperatorWhoMovedOn_data();
    void writeAnswerReachesTheOperatorWhoMovedOn();
};

void Parameter4xPageTest::readShowsTheGatewayValue_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reg");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("40 Pulse Width") << 40 << 5 << 12 << 12.5f << "12.5";
    QTest::newRow("100 Password") << 100 << 30 << 70 << 1.0f << "1";
    QTest::newRow("120 Version Number") << 120 << 42 << 150 << 3.25f << "3.25";
    QTest::newRow("140 start count") << 140 << 43 << 106 << 1234.5f << "1234.5";
    QTest::newRow("200 Demand integration time") << 200 << 0 << 6002 << 15.0f << "15";
    QTest::newRow("200 RTC Day of the week (read-only)") << 200 << 40 << 6130 << 3.0f << "3";
}

void Parameter4xPageTest::readShowsTheGatewayValue()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(int, reg);
    QFETCH(float, value);
    QFETCH(QString, shown);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    gateway.setHoldingFloat(quint16(reg), value);
    SetupFixture fixture;
    MainWindow& w = fixture.start(code, gateway.port());

    w.Combo1->setListIndex(index);
    QVERIFY(w.read_select->value());
    QVERIFY(w.enter_4x_value->isReadOnly());
    QTest::mouseClick(w.SEND, Qt::LeftButton);
    QTRY_COMPARE(w.enter_4x_value->text(), shown);
    QCOMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(gateway.requests().back(), (SimulatedGateway::Request{1, 3, quint16(reg), 2}));
    QVERIFY(fixture.boxes.isEmpty());
}

// The search page left before its second broadcast: that tick, coming on
// the 4x page, runs no page mode, which would give up the read just sent.
void Parameter4xPageTest::secondSearchTickAfterThePageIsLeftEndsNoRead()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    gateway.setHoldingFloat(6002, 15.0f);
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, gateway.port());
    w.show_page(page::search);
    QVERIFY(w.Timer8->isEnabled());
    w.show_page(page::parameter_4x);
    // The search page empties the host box.
    w.txtHost->setText("127.0.0.1");
    w.Combo1->setListIndex(0);
    w.parameter_4x().SEND_Click();
    w.Timer8->fire();
    QTRY_COMPARE(w.enter_4x_value->text(), QString("15"));
    QCOMPARE(w.transaction->text(), QString("Successful transaction"));
    QVERIFY(!w.Timer8->isEnabled());
    QVERIFY(fixture.boxes.isEmpty());
}

void Parameter4xPageTest::writeSendsTheFrame_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("40 Pulse Width 1") << 40 << 5 << "1" << hex_bytes("00 00 00 00 00 0B 01 10 00 0C 00 02 04 3F 80 00 00");
    QTest::newRow("40 Pulse Width 12.5") << 40 << 5 << "12.5"
                                         << hex_bytes("00 00 00 00 00 0B 01 10 00 0C 00 02 04 41 48 00 00");
    QTest::newRow("200 Demand integration time 2")
        << 200 << 0 << "2" << hex_bytes("00 00 00 00 00 0B 01 10 17 72 00 02 04 40 00 00 00");
    QTest::newRow("200 second On Delay 2") << 200 << 26 << "0.5"
                                           << hex_bytes("00 00 00 00 00 0B 01 10 17 B4 00 02 04 3F 00 00 00");
}

void Parameter4xPageTest::writeSendsTheFrame()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QByteArray, frame);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    answer_reads_and_writes(server, 0.0f);
    SetupFixture fixture;
    MainWindow& w = fixture.start(code, server.port());

    w.Combo1->setListIndex(index);
    w.write_select->setValue(true);
    QVERIFY(!w.enter_4x_value->isReadOnly());
    QTest::keyClicks(w.enter_4x_value, typed);
    QCOMPARE(w.enter_4x_value->text(), typed);
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(server.received(), as_sent(w, {frame}));
}

void Parameter4xPageTest::writeReachesTheGateway_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("typed");
    QTest::newRow("40 CT Primary") << 40 << 16 << 34 << "250";
    QTest::newRow("100 PT Primary") << 100 << 11 << 32 << "11000.5";
    QTest::newRow("120 User Screen 10") << 120 << 53 << 122 << "7";
    QTest::newRow("140 Exp Act Energy Start Count") << 140 << 44 << 108 << "0.25";
    QTest::newRow("200 Contrast") << 200 << 42 << 6134 << "3";
}

void Parameter4xPageTest::writeReachesTheGateway()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(int, reg);
    QFETCH(QString, typed);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(code, gateway.port());

    w.Combo1->setListIndex(index);
    w.write_select->setValue(true);
    w.enter_4x_value->setText(typed);
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(gateway.holdingFloat(quint16(reg)), typed.toFloat());
    QCOMPARE(gateway.requests().back(), (SimulatedGateway::Request{1, 16, quint16(reg), 2}));
}

void Parameter4xPageTest::exceptionShowsItsText_data()
{
    QTest::addColumn<bool>("writing");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("read, 2") << false << 2 << "Exception : 02 Illegal Data Address";
    QTest::newRow("read, 4") << false << 4 << "Exception : 04 Slave Device Failure ";
    QTest::newRow("write, 3") << true << 3 << "Exception : 03 Illegal Data Value";
    QTest::newRow("write, 1") << true << 1 << "Exception : 01 Illegal Function";
}

void Parameter4xPageTest::exceptionShowsItsText()
{
    QFETCH(bool, writing);
    QFETCH(int, code);
    QFETCH(QString, text);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setResponder([code](const QByteArray& request) {
        return ScriptedRawServer::exceptionFrame(quint8(request[7]), quint8(code));
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());

    w.Combo1->setListIndex(1);
    if (writing) {
        w.write_select->setValue(true);
        w.enter_4x_value->setText("15");
    }
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), text);
    QVERIFY(w.enter_4x_value->text() == (writing ? "15" : ""));
    QVERIFY(fixture.boxes.isEmpty());
}

void Parameter4xPageTest::refusals_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid address") << "127.0.0" << 5 << false << "" << "INVALID IPADDRESS";
    QTest::newRow("no parameter") << "127.0.0.1" << -1 << false << "" << "Select parameter Before Send";
    QTest::newRow("no value") << "127.0.0.1" << 5 << true << "" << "Before Send Enter 4x Value";
    QTest::newRow("two points") << "127.0.0.1" << 5 << true << "1.2.3" << "enter value in numeric only (0 to 9)";
    QTest::newRow("a lone point") << "127.0.0.1" << 5 << true << "." << "enter value in numeric only (0 to 9)";
    QTest::newRow("letters") << "127.0.0.1" << 5 << true << "12ab" << "enter value in numeric only (0 to 9)";
    QTest::newRow("group separator") << "127.0.0.1" << 5 << true << "1,5" << "enter value in numeric only (0 to 9)";
    QTest::newRow("beyond a float") << "127.0.0.1" << 5 << true << "1e39" << "Value out of range";
    QTest::newRow("beyond a float, in digits")
        << "127.0.0.1" << 5 << true << "400000000000000000000000000000000000000" << "Value out of range";
}

void Parameter4xPageTest::refusals()
{
    QFETCH(QString, host);
    QFETCH(int, index);
    QFETCH(bool, writing);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    answer_reads_and_writes(server, 1.0f);
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());
    if (index >= 0)
        w.Combo1->setListIndex(index);
    if (writing)
        w.write_select->setValue(true);
    // After a key filter's warning the filter itself lets any text through.
    w.enter_4x_value->setText(typed);
    w.txtHost->setText(host);
    w.transaction->setText("Successful transaction");

    w.parameter_4x().SEND_Click();
    QCOMPARE(w.transaction->text(), text);
    QVERIFY(!w.Timer4->isEnabled());
    QCOMPARE(received_so_far(w, server), QByteArray());
    QVERIFY(fixture.boxes.isEmpty());
}

void Parameter4xPageTest::keyFilter()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port());
    w.Combo1->setListIndex(5);
    w.write_select->setValue(true);
    QTest::keyClicks(w.enter_4x_value, "12");
    QTest::keyClick(w.enter_4x_value, 'x');
    QCOMPARE(w.enter_4x_value->text(), QString("12"));
    QCOMPARE(w.transaction->text(), QString("enter value in numeric only (0 to 9)"));
    QTest::keyClick(w.enter_4x_value, '.');
    QCOMPARE(w.transaction->text(), QString("enter value in numeric only (0 to 9)"));
    QTest::keyClick(w.enter_4x_value, '5');
    QCOMPARE(w.enter_4x_value->text(), QString("12.5"));
    QCOMPARE(w.transaction->text(), QString());
    QTest::keyClick(w.enter_4x_value, Qt::Key_Backspace);
    QCOMPARE(w.enter_4x_value->text(), QString("12."));

    w.read_select->setValue(true);
    QVERIFY(w.enter_4x_value->isReadOnly());
    QCOMPARE(w.enter_4x_value->text(), QString());
}

void Parameter4xPageTest::passwordIsMasked()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    answer_reads_and_writes(server, 1.0f);
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());

    w.Combo1->setListIndex(33);  // "Password"
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Normal);
    w.write_select->setValue(true);
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Password);
    QTest::keyClicks(w.enter_4x_value, "1234");
    QTest::keyClick(w.enter_4x_value, 'x');
    QVERIFY(!w.transaction->text().contains("1234"));
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(server.received(), as_sent(w, {hex_bytes("00 00 00 00 00 0B 01 10 00 46 00 02 04 44 9A 40 00")}));
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Password);

    // The protection state read back is shown as it is.
    w.read_select->setValue(true);
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Normal);
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.enter_4x_value->text(), QString("1"));

    // Another parameter in write mode is typed in the clear.
    w.Combo1->setListIndex(5);
    w.write_select->setValue(true);
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Normal);
    for (const shown_box& box : fixture.boxes)
        QVERIFY(!box.text.contains("1234"));
}

void Parameter4xPageTest::networkPasswordWriteIsMasked()
{
    // The password dialog's OK copies the password into the value box and
    // writes it through write_4x, with no parameter picked on page 0.
    ScriptedRawServer server;
    QVERIFY(server.listen());
    answer_reads_and_writes(server, 0.0f);
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    w.write_4x_data = true;
    w.enter_4x_value->setText("4321");
    w.parameter_4x().write_4x("27");
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Password);
    QVERIFY(!w.write_4x_data);
    QTRY_COMPARE(server.received(), as_sent(w, {hex_bytes("00 00 00 00 00 0B 01 10 17 B6 00 02 04 45 87 08 00")}));
    QVERIFY(!w.transaction->text().contains("4321"));
    // Entering page 0 empties the box and shows it in the clear again.
    w.SSTab1_Click(0);
    QCOMPARE(w.enter_4x_value->text(), QString());
    QCOMPARE(w.enter_4x_value->echoMode(), QLineEdit::Normal);
}

void Parameter4xPageTest::pickWithoutHostDisablesSend()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port(), 0, "");
    QVERIFY(!w.connection_established);
    w.Combo1->setListIndex(5);
    QCOMPARE(w.transaction->text(), QString("Enter IP address before SEND"));
    QVERIFY(!w.SEND->isEnabled());
}

void Parameter4xPageTest::neitherFlagOnlyLooksUpTheRegister()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(80, server.port());
    w.parameter_4x().set_read_4x_requested(false);
    w.write_4x_data = false;
    w.parameter_4x().write_4x("40");
    QCOMPARE(w.address_4x, int16_t(122));
    // A position the list does not have leaves the register as it was.
    w.parameter_4x().write_4x("52");
    QCOMPARE(w.address_4x, int16_t(122));
    QCOMPARE(received_so_far(w, server), QByteArray());
}

void Parameter4xPageTest::pickReplacesTheRequestInFlight_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("a read") << false;
    QTest::newRow("a write") << true;
}

// The operator picks another parameter before the gateway has answered the
// last SEND: the late answer belongs to the parameter picked before, so it
// shows nothing under the one picked now.
void Parameter4xPageTest::pickReplacesTheRequestInFlight()
{
    QFETCH(bool, write);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port());
    w.Combo1->setListIndex(write ? 42 : 0);  // "Contrast" (6134), "Demand integration time" (6002)
    if (write) {
        w.write_select->setValue(true);
        w.enter_4x_value->setText("3");
    }
    QTest::mouseClick(w.SEND, Qt::LeftButton);  // no answer yet
    QTRY_COMPARE(server.requests().size(), 1);
    const QByteArray sent = server.requests()[0].bytes;
    const QByteArray late = write ? write_echo(sent)
                                  : ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(42.0f));

    w.Combo1->setListIndex(40);  // "RTC Day of the week", read-only
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    const QByteArray late_answer = ScriptedRawServer::followTransaction(late, ScriptedRawServer::transactionOf(sent));
    if (write) {
        server.sendRaw(late_answer);
    } else {
        // A read given up before the gateway has copied an id: its link is
        // opened afresh, and its late answer comes on the closed one; on the
        // fresh link it answers nothing either.
        QTRY_COMPARE(server.connectionCount(), 2);
        server.sendRaw(late_answer, 0);
        server.sendRaw(late_answer, 1);
    }
    QTRY_COMPARE(arrivals.count(), 1);
    QCOMPARE(w.enter_4x_value->text(), QString());
    QCOMPARE(w.transaction->text(), QString());
    QVERIFY(!w.Timer4->isEnabled());  // nothing else is awaited

    // The parameter picked now reads its own value.
    answer_reads_and_writes(server, 3.0f);
    QTest::mouseClick(w.SEND, Qt::LeftButton);
    QTRY_COMPARE(w.enter_4x_value->text(), QString("3"));
    QCOMPARE(w.transaction->text(), QString("Successful transaction"));
    QVERIFY(fixture.boxes.isEmpty());
}

void Parameter4xPageTest::writeAnswerReachesTheOperatorWhoMovedOn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exception");  // the gateway's late answer to the write; 0: its echo
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("value");
    const QString success = "Successful transaction";
    QTest::newRow("pick and read, refused") << "pick and read" << 4 << success << "6.5";
    QTest::newRow("second write, refused") << "second write" << 4 << success << "250";
    QTest::newRow("page 3 and back, refused") << "page 3 and back" << 4 << "" << "";
    QTest::newRow("page 3 and back, refused with 02") << "page 3 and back" << 2 << "" << "";
    QTest::newRow("pick and read, echoed") << "pick and read" << 0 << success << "6.5";
    QTest::newRow("page 3 and back, echoed") << "page 3 and back" << 0 << "" << "";
}

// Code 40, 42.5 written to "Pulse Width" (register 12); the gateway answers
// late, after the operator has moved on. A read's late answer would be
// dropped; a write's is not: its refusal is told in the "Exception" box, and
// its success, no longer the operator's news, shows nothing.
void Parameter4xPageTest::writeAnswerReachesTheOperatorWhoMovedOn()
{
    QFETCH(QString, how);
    QFETCH(int, exception);
    QFETCH(QString, status);
    QFETCH(QString, value);
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6, 6.5f);
    gateway.setHoldingFloat(12, 3.0f);
    gateway.addFault({16, 1, 600000, false, quint8(exception)});  // held until released
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, gateway.port());
    gateway_copies_ids(w);  // so that the requests after the write go out beside it
    w.parameter_4x().set_deadline_interval(600000);  // the test, not the clock, ends what is held
    w.Combo1->setListIndex(5);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("42.5");
    w.parameter_4x().SEND_Click();
    w.Timer4->setInterval(600000);
    QTRY_COMPARE(gateway.requestCount(), 2);

    if (how == "pick and read") {
        w.Combo1->setListIndex(2);  // "System Voltage", register 6
        w.parameter_4x().SEND_Click();
    } else if (how == "second write") {
        w.Combo1->setListIndex(16);  // "CT Primary", register 34
        w.write_select->setValue(true);
        w.enter_4x_value->setText("250");
        w.parameter_4x().SEND_Click();
    } else {
        w.show_page(page::user_assignable);
        w.show_page(page::parameter_4x);
    }
    w.Timer4->setInterval(600000);
    QTRY_COMPARE(gateway.requestCount(), how == "page 3 and back" ? 2 : 3);
    QTRY_COMPARE(w.transaction->text(), status);
    QCOMPARE(w.enter_4x_value->text(), value);
    QVERIFY(fixture.boxes.isEmpty());
    QCOMPARE(w.parameter_4x().requests_awaited(), 1);  // the first write, until its own deadline

    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    gateway.releaseDelayedReplies();
    QTRY_COMPARE(arrivals.count(), 1);
    const QList<shown_box> told = {{modbus::exception_text(quint8(exception)), "Exception"}};
    QCOMPARE(fixture.boxes, exception != 0 ? told : QList<shown_box>());
    QCOMPARE(w.transaction->text(), status);
    QCOMPARE(w.enter_4x_value->text(), value);
    QCOMPARE(gateway.holdingFloat(12), exception != 0 ? 3.0f : 42.5f);
    QVERIFY(!w.Timer4->isEnabled());
}

// A gateway that copies no transaction id loses the echo of the first write:
// its time-out closes the link, and nothing sent on it is waited for on the
// next, so each later write is confirmed by its own echo.
void Parameter4xPageTest::lostEchoHoldsBackNoLaterEcho()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    int writes = 0;
    server.setResponder([&writes](const QByteArray& request) {
        return ++writes == 1 ? QByteArray() : ScriptedRawServer::frame(16, request.mid(8, 4));
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());
    for (const QString value : {"42.5", "43", "44", "45"}) {
        w.Combo1->setListIndex(5);  // "Pulse Width"
        w.write_select->setValue(true);
        w.enter_4x_value->setText(value);
        const int before = writes;
        w.parameter_4x().SEND_Click();
        QTRY_COMPARE(writes, before + 1);
        // One guard: the watchdog of the page, no deadline of its own beside it.
        QVERIFY(setup_deadlines(w).isEmpty());
        if (value == "42.5") {
            QVERIFY(w.Timer4->isEnabled());
            w.Timer4->fire();
            QCOMPARE(fixture.boxes.size(), 1);
            continue;
        }
        QTRY_COMPARE(w.transaction->text(), QString("Successful transaction"));
        QVERIFY(!w.Timer4->isEnabled());
    }
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
}

// Code 40 on a gateway that answers with id 0: a READ whose answer is lost,
// and at once a READ of another parameter. The second goes out at once on a
// link opened afresh, its whole wait from then, and its own answer shows.
void Parameter4xPageTest::readAfterAGivenUpReadGoesOutAtOnce()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);
    int reads = 0;
    server.setResponder([&reads](const QByteArray& request) {
        const quint16 start = quint16((quint8(request[8]) << 8) | quint8(request[9]));
        // The second read is lost; the others answer each register with its own value.
        return ++reads == 2 ? QByteArray()
                            : ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(float(start)));
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port());
    w.Combo1->setListIndex(2);  // "System Voltage", register 6
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(w.enter_4x_value->text(), QString("6"));

    w.parameter_4x().SEND_Click();  // its answer is lost
    QTRY_COMPARE(reads, 2);
    w.Combo1->setListIndex(16);  // "CT Primary", register 34
    w.parameter_4x().SEND_Click();
    // On the wire already, not waiting for the lost read's time to pass.
    for (const modbus::request_record& record : w.request_link().requests_in_flight().records())
        QVERIFY(!record.queued());
    QTRY_COMPARE(w.enter_4x_value->text(), QString("34"));
    QCOMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(fixture.boxes, QList<shown_box>());
    QCOMPARE(w.request_link().requests_in_flight().size(), 0);
    QVERIFY(!w.Timer4->isEnabled());
}

QTEST_MAIN(Parameter4xPageTest)
#include "test_parameter_4x_page.moc"
