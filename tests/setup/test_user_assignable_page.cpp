// The user-assignable page: the row rule of its twenty rows, its reset, WRITE
// with its frame, checks and outcome, and READ arming the read-back.
#include <QLabel>
#include <QSignalSpy>
#include <QPushButton>
#include <QtTest>

#include <map>

#include "network/device_search.h"
#include "modbus/modbus_frames.h"
#include "setup_fixture.h"
#include "support/posted_events.h"
#include "support/simulated_gateway.h"
#include "meter_link/poller.h"

namespace {
// Title of every box the page raises itself; exception boxes carry "Exception" instead, as the
// checks below compare.
const QString page_title = "User Assignable Registers";
using row_choices = std::map<int, int>;  // row (1..20) -> list index of its drop-down

// Takes the rows and chooses their measurements, as the operator does.
void take_rows(MainWindow& w, const row_choices& rows)
{
    // std::map iterates by ascending row, so rows are taken top to bottom in whatever order the
    // literal lists them. Each row is checked before its choice, which keeps the page's open-row
    // rule from refusing the next.
    for (const auto& [row, index] : rows) {
        w.Check[std::size_t(row - 1)]->setValue(true);
        w.Combo[std::size_t(row - 1)]->setListIndex(index);
    }
}

// Rows 1 and 2 taken and WRITE pressed; the write as the server received it
// (empty when it never came).
QByteArray write_rows_1_and_2(MainWindow& w, const ScriptedRawServer& server)
{
    // Two rows give an even count, so WRITE passes its checks. The wait allows 30 seconds for
    // exactly one request and returns empty otherwise, which the callers verify against.
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    if (!QTest::qWaitFor([&server] { return server.requests().size() == 1; }, 30000))
        return {};
    return server.requests()[0].bytes;
}

// The map of the meter's family from a list index to its register offset.
int offset_of(MainWindow& w, int index)
{
    // The expected offsets below come from this dispatch, keyed on the meter code: 40 and 80 share
    // one map, 140 and 180 share another, and any code not listed, such as 200 or 220, falls to
    // the last.
    switch (w.meter_connected) {
    case 40: case 80: return w.get_3x_register_address(index);
    case 100: return w.get_3x_register_address_1(index);
    case 120: return w.get_3x_register_address_2(index);
    case 140: case 180: return w.get_3x_register_address_NewQM(index);
    default: return w.get_3x_register_address_DRXX(index);
    }
}

// Empty means every row is unchecked, its drop-down disabled, unselected and showing "Select
// Parameter", and no bytes are counted; any one row failing returns false.
bool page_is_empty(MainWindow& w)
{
    for (std::size_t k = 0; k < 20; ++k) {
        if (w.Check[k]->value() || w.Combo[k]->isEnabled() || w.Combo[k]->listIndex() != -1
            || w.Combo[k]->shownText() != "Select Parameter")
            return false;
    }
    return w.user_assignable().assigned_byte_count() == 0;
}
}  // namespace

class UserAssignablePageTest : public QObject {
    Q_OBJECT
private slots:
    void takingARow();
    void rowRefusedWhileAnOpenRowHasNoChoice_data();
    void rowRefusedWhileAnOpenRowHasNoChoice();
    void uncheckIsAlwaysAcceptedAndKeepsTheChoice();
    void resetEmptiesThePage();
    void checkParameterSelectedIgnoresClosedRows();
    void comboAssignement();
    void writeFrame_data();
    void writeFrame();
    void writeRefusals_data();
    void writeRefusals();
    void writeReachesTheGateway_data();
    void writeReachesTheGateway();
    void writeExceptionKeepsTheRows();
    void refusalIsToldOnce_data();
    void refusalIsToldOnce();
    void echoOfAnotherRegisterConfirmsNothing();
    void writeTimeOutIsReported();
    void writeRefusedBySocket();
    void readRefusals_data();
    void readRefusals();
    void readArmsTheReadBack();
    void readBringsTheAssignmentBack();
    void writeEchoAfterReadIsTheWrites();
    void writeOutlivesItsPage_data();
    void writeOutlivesItsPage();
    void choicesAfterTheWriteStay_data();
    void choicesAfterTheWriteStay();
    void unansweredReadEndsWithThePage_data();
    void unansweredReadEndsWithThePage();
    void readGivesWayToTheNextRequest_data();
    void readGivesWayToTheNextRequest();
    void lateEchoOfAnEndedWriteIsNotTheNextOnes_data();
    void lateEchoOfAnEndedWriteIsNotTheNextOnes();
};

void UserAssignablePageTest::takingARow()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port(), 3);
    // Checking row 5 alone enables its drop-down and counts its two bytes before any choice is
    // made, and raises no box.
    w.Check[4]->setValue(true);
    QVERIFY(w.Combo[4]->isEnabled());
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(2));
    QVERIFY(fixture.boxes.isEmpty());
}

void UserAssignablePageTest::rowRefusedWhileAnOpenRowHasNoChoice_data()
{
    QTest::addColumn<int>("openRow");
    QTest::addColumn<int>("newRow");
    QTest::newRow("row 1 open, row 2") << 1 << 2;
    // The open row may lie above or below the new one; the rule applies across the whole page.
    QTest::newRow("row 20 open, row 1") << 20 << 1;
    QTest::newRow("row 7 open, row 19") << 7 << 19;
}

void UserAssignablePageTest::rowRefusedWhileAnOpenRowHasNoChoice()
{
    QFETCH(int, openRow);
    QFETCH(int, newRow);
    SetupFixture fixture;
    MainWindow& w = fixture.start(100, refusing_loopback_port(), 3);
    // The open row has no choice, which is what makes the next check a refusal.
    w.Check[std::size_t(openRow - 1)]->setValue(true);
    DropDown* refused = w.Combo[std::size_t(newRow - 1)];
    refused->setListIndex(4);  // a read-back choice the refusal clears

    // The refusal unchecks the box, disables its drop-down and clears the earlier choice back to
    // the placeholder text, leaving only the open row's two bytes counted.
    w.Check[std::size_t(newRow - 1)]->setValue(true);
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("Select previous parameter before selecting next paramater"));
    QCOMPARE(fixture.boxes[0].title, page_title);
    QVERIFY(!w.Check[std::size_t(newRow - 1)]->value());
    QVERIFY(!refused->isEnabled());
    QCOMPARE(refused->listIndex(), -1);
    QCOMPARE(refused->shownText(), QString("Select Parameter"));
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(2));
    // After unchecking the refused box, the page is not left ignoring later check clicks.
    QVERIFY(!w.user_assignable().check_click_suppressed());
}

void UserAssignablePageTest::uncheckIsAlwaysAcceptedAndKeepsTheChoice()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port(), 3);
    take_rows(w, {{1, 3}});
    // Row 2 is open without a choice, so it counts two bytes and would refuse any further check.
    w.Check[1]->setValue(true);  // row 2 open without a choice
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(4));
    // Unchecking is accepted although row 2 is open and unchosen. Row 1's two bytes leave the
    // count, and its drop-down is disabled but keeps index 3.
    w.Check[0]->setValue(false);
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(2));
    QVERIFY(!w.Combo[0]->isEnabled());
    QCOMPARE(w.Combo[0]->listIndex(), 3);
    w.Check[1]->setValue(false);
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(0));
    // Rechecking row 1 is allowed because no open row lacks a choice any more, and the kept choice
    // 3 comes back enabled.
    w.Check[0]->setValue(true);
    QVERIFY(w.Combo[0]->isEnabled());
    QCOMPARE(w.Combo[0]->listIndex(), 3);
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(2));
    QVERIFY(fixture.boxes.isEmpty());
}

void UserAssignablePageTest::resetEmptiesThePage()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(140, refusing_loopback_port(), 3);
    take_rows(w, {{1, 0}, {3, 5}});
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(4));
    // Reset clears rows that have choices too, not only the count.
    w.user_assignable().reset_user_assignable_register();
    QVERIFY(page_is_empty(w));
}

void UserAssignablePageTest::checkParameterSelectedIgnoresClosedRows()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, refusing_loopback_port(), 3);
    // With no row open there is nothing to miss, so the check passes.
    QVERIFY(w.user_assignable().check_parameter_selected());
    w.combo_value = 7;
    // combo_assignement sets a list index on an unchecked row; closed rows do not count, so the
    // check still passes.
    w.user_assignable().combo_assignement(2);
    QVERIFY(w.user_assignable().check_parameter_selected());
    // Opening row 6 without a choice fails the check, and choosing for it passes it again.
    w.Check[5]->setValue(true);
    QVERIFY(!w.user_assignable().check_parameter_selected());
    w.Combo[5]->setListIndex(1);
    QVERIFY(w.user_assignable().check_parameter_selected());
}

void UserAssignablePageTest::comboAssignement()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port(), 3);
    w.combo_value = 3;
    // combo_assignement(0) puts combo_value into the first drop-down and returns 0, without
    // checking the row or enabling its drop-down.
    QCOMPARE(w.user_assignable().combo_assignement(0), uint8_t(0));
    QCOMPARE(w.Combo[0]->listIndex(), 3);
    QVERIFY(!w.Check[0]->value());
    QVERIFY(!w.Combo[0]->isEnabled());
    // An index of 20, past the last row, also returns 0, and the loop confirms that rows 2 to 20
    // kept no selection.
    QCOMPARE(w.user_assignable().combo_assignement(20), uint8_t(0));
    for (std::size_t k = 1; k < 20; ++k)
        QCOMPARE(w.Combo[k]->listIndex(), -1);
}

void UserAssignablePageTest::writeFrame_data()
{
    // code is the meter code; header is the frame up to the register values, which the test
    // appends row by row.
    QTest::addColumn<int>("code");
    QTest::addColumn<row_choices>("rows");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("40, rows 1 and 3") << 40 << row_choices{{1, 0}, {3, 1}}
                                      << hex_bytes("00 00 00 00 00 0B 01 10 02 00 00 02 04");
    QTest::newRow("200, rows 11 to 20")
        << 200 << row_choices{{11, 0}, {12, 5}, {13, 9}, {14, 20}, {15, 33}, {16, 40}, {17, 50}, {18, 99}, {19, 120}, {20, 136}}
        << hex_bytes("00 00 00 00 00 1B 01 10 25 26 00 0A 14");
    // The rows are listed 20 then 1, but the map puts row 1's offset first in the frame.
    QTest::newRow("120, rows 20 and 1") << 120 << row_choices{{20, 133}, {1, 7}}
                                        << hex_bytes("00 00 00 00 00 0B 01 10 02 00 00 02 04");
    QTest::newRow("100, rows 2 and 5") << 100 << row_choices{{2, 10}, {5, 109}}
                                       << hex_bytes("00 00 00 00 00 0B 01 10 02 01 00 02 04");
    QTest::newRow("180, rows 4, 6, 9, 10") << 180 << row_choices{{4, 79}, {6, 1}, {9, 2}, {10, 3}}
                                           << hex_bytes("00 00 00 00 00 0F 01 10 02 03 00 04 08");
    QTest::newRow("220, rows 1 and 2") << 220 << row_choices{{1, 0}, {2, 1}}
                                       << hex_bytes("00 00 00 00 00 0B 01 10 25 1C 00 02 04");
}

void UserAssignablePageTest::writeFrame()
{
    QFETCH(int, code);
    QFETCH(row_choices, rows);
    QFETCH(QByteArray, header);
    // The server stays silent, so the page is seen between sending and any answer.
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(code, server.port(), 3);
    take_rows(w, rows);

    QByteArray expected = header;
    // Each taken row adds its offset as two bytes, high byte first; an offset of 0x1234, for
    // example, would add 0x12 then 0x34.
    for (const auto& [row, index] : rows) {  // in row order, packed
        const int offset = offset_of(w, index);
        expected += char(offset >> 8);
        expected += char(offset & 0xFF);
    }
    QTest::mouseClick(w.write, Qt::LeftButton);
    QTRY_COMPARE(server.received(), as_sent(w, {expected}));
    QVERIFY(fixture.boxes.isEmpty());
    // The watchdog runs while the answer is awaited.
    QVERIFY(w.Timer4->isEnabled());
    // Nothing is reset before the meter has answered.
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(2 * rows.size()));
}

void UserAssignablePageTest::writeRefusals_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<row_choices>("rows");
    QTest::addColumn<int>("openRow");  // taken without a choice, 0 for none
    QTest::addColumn<QString>("text");
    // "127.0.1" has only three parts, so the address check refuses it although two rows are ready.
    QTest::newRow("invalid address") << "127.0.1" << row_choices{{1, 0}, {2, 1}} << 0 << "INVALID IPADDRESS ";
    QTest::newRow("three rows") << "127.0.0.1" << row_choices{{1, 0}, {2, 1}, {3, 2}} << 0
                                << "Parameters should be assigned in multiple of two i.e. 2,4,6,8....20";
    QTest::newRow("no rows") << "127.0.0.1" << row_choices{} << 0 << "Select Parameters  before pressing 'WRITE' ";
    // With no address, the address message wins whether rows are taken or not.
    QTest::newRow("no rows, no address") << "" << row_choices{} << 0 << "Enter IP Address before pressing 'WRITE' ";
    QTest::newRow("one row, no address") << "" << row_choices{{4, 2}} << 0
                                         << "Enter IP Address before pressing 'WRITE' ";
    // Together with the chosen row, the open one makes an even count of 4 bytes, so the refusal
    // comes from the missing choice and names that row.
    QTest::newRow("a row without a choice") << "127.0.0.1" << row_choices{{1, 0}} << 2
                                            << "Select Parameter for Register 2 before pressing 'WRITE'";
    QTest::newRow("row 19 without a choice") << "127.0.0.1" << row_choices{{3, 0}} << 19
                                             << "Select Parameter for Register19 before pressing 'WRITE'";
}

void UserAssignablePageTest::writeRefusals()
{
    QFETCH(QString, host);
    QFETCH(row_choices, rows);
    QFETCH(int, openRow);
    QFETCH(QString, text);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    take_rows(w, rows);
    // The open row is checked after take_rows, so the open-row rule never stops take_rows' own
    // rows.
    if (openRow)
        w.Check[std::size_t(openRow - 1)]->setValue(true);
    // Recorded before WRITE so that the refusal can be shown to change no count.
    const uint8_t count = w.user_assignable().assigned_byte_count();
    w.txtHost->setText(host);

    w.user_assignable().write_Click();
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, text);
    QCOMPARE(fixture.boxes[0].title, page_title);
    // A refusal leaves every count and choice as it was and sends nothing to the server.
    QCOMPARE(w.user_assignable().assigned_byte_count(), count);
    for (const auto& [row, index] : rows)
        QCOMPARE(w.Combo[std::size_t(row - 1)]->listIndex(), index);
    QCOMPARE(received_so_far(w, server), QByteArray());
}

void UserAssignablePageTest::writeReachesTheGateway_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("start");
    QTest::newRow("40") << 40 << 512;
    QTest::newRow("120") << 120 << 512;
    QTest::newRow("200") << 200 << 9500;
}

void UserAssignablePageTest::writeReachesTheGateway()
{
    QFETCH(int, code);
    QFETCH(int, start);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(code, gateway.port(), 3);
    // Rows 2, 5, 6 and 9 fill four registers. The first taken row is row 2, so the write starts at
    // start + 1; for code 200 that is 9501, ending at 9504.
    take_rows(w, {{2, 1}, {5, 6}, {6, 2}, {9, 12}});
    w.user_assignable().write_Click();
    QTRY_COMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("Successful transaction"));
    QCOMPARE(fixture.boxes[0].title, page_title);
    // The gateway's echo both confirms the write and empties the page.
    QVERIFY(page_is_empty(w));
    // Packed from the first checked row on: user registers 2 to 5.
    QCOMPARE(gateway.requests().back(), (SimulatedGateway::Request{1, 16, quint16(start + 1), 4}));
    const int indexes[] = {1, 6, 2, 12};
    // Register start + 1 + j holds the offset of the j-th taken row's choice in row order: 1, 6,
    // 2, then 12.
    for (int j = 0; j < 4; ++j)
        QCOMPARE(int(gateway.holdingRegister(quint16(start + 1 + j))), offset_of(w, indexes[j]));
}

void UserAssignablePageTest::writeExceptionKeepsTheRows()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    // The server answers the write with an exception response carrying code 2.
    server.enqueue(ScriptedRawServer::Action::reply(ScriptedRawServer::exceptionFrame(16, 2)));
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    QTRY_COMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("Exception : 02 Illegal Data Address"));
    // Exception boxes use their own title, not the page's.
    QCOMPARE(fixture.boxes[0].title, QString("Exception"));
    // An exception leaves the rows taken and counted, unlike the echo.
    QVERIFY(w.Check[0]->value() && w.Check[1]->value());
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(4));
    // Nothing is under way that could show another box: the reply's watchdog
    // is off, and what the reply set going has run.
    QVERIFY(!w.Timer4->isEnabled());
    QVERIFY(posted_events_handled());
    QCOMPARE(fixture.boxes.size(), 1);
}

void UserAssignablePageTest::refusalIsToldOnce_data()
{
    QTest::addColumn<bool>("read");
    // The 4x page, shown first, leaves its reply step armed.
    QTest::newRow("READ refused, the page entered from the 4x page") << true;
    // Page 1, shown without CONNECT, leaves its poll's reply step armed.
    QTest::newRow("WRITE refused, page 1 shown before") << false;
}

// A refusal that more than one of the reply's steps would report (the page's
// own, the holding-register or the poll step) is told in one box, and the
// box is all that opens.
void UserAssignablePageTest::refusalIsToldOnce()
{
    QFETCH(bool, read);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setResponder([](const QByteArray& request) {
        // Byte 7 of a request is read as its function code: 3 and 16 get exception code 2 back,
        // and anything else gets an empty byte array.
        const quint8 function = quint8(request[7]);
        return function == 3 || function == 16 ? ScriptedRawServer::exceptionFrame(function, 2) : QByteArray();
    });
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), read ? 0 : 1);
    w.show_page(page::user_assignable);
    // Counts arrivals on the main socket, so the test waits for exactly one answer before checking
    // boxes.
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    if (read) {
        // The earlier page's holding-register step must still be armed; otherwise the test would
        // not show that only one box comes of the refusal.
        QVERIFY(w.holding_request);
        w.user_assignable().read_Click();
    } else {
        // Likewise, the poll's reply step must still be armed before WRITE is pressed.
        QVERIFY(w.poller().poll_reply_pending());
        take_rows(w, {{1, 0}, {2, 1}});
        w.user_assignable().write_Click();
    }
    QTRY_COMPARE(arrivals.count(), 1);
    QVERIFY(posted_events_handled());
    // Exactly one box opens, the exception text for code 2 under the "Exception" title, whichever
    // steps were armed.
    QCOMPARE(fixture.boxes, (QList<shown_box>{{modbus::exception_text(2), "Exception"}}));
}

void UserAssignablePageTest::echoOfAnotherRegisterConfirmsNothing()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    // A function-16 reply whose fields are not the write's, so the page must not take it as its
    // echo.
    server.enqueue(ScriptedRawServer::Action::reply(ScriptedRawServer::frame(16, hex_bytes("00 01 00 04"))));
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    QTRY_COMPARE(arrivals.count(), 1);
    // Not the write's answer: the write is still awaited, and ends at its time-out.
    QVERIFY(w.user_assignable().assignment_write_pending());
    QVERIFY(w.Timer4->isEnabled());
    QVERIFY(fixture.boxes.isEmpty());
    QVERIFY(!w.write->isEnabled());
    // Firing the watchdog by hand ends the write as a time-out: a DEVICE DISCONNECTED box, nothing
    // pending and WRITE enabled again.
    w.Timer4->fire();
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
    QVERIFY(!w.user_assignable().assignment_write_pending());
    QVERIFY(w.write->isEnabled());
}

void UserAssignablePageTest::writeTimeOutIsReported()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    // Seventeen bytes are the thirteen-byte header plus two bytes for each of the two rows, that
    // is, the whole write.
    QTRY_COMPARE(server.received().size(), 17);
    QVERIFY(w.Timer4->isEnabled());
    w.Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    w.Timer4->fire();
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
    QVERIFY(!w.user_assignable().assignment_write_pending());
}

void UserAssignablePageTest::writeRefusedBySocket()
{
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port(), 3);
    take_rows(w, {{1, 0}, {2, 1}});
    // With the socket closed the send fails at once. The page reports it itself with a box under
    // its own title, keeps the rows and count, leaves no write pending and never starts the
    // watchdog.
    w.sockMain->close();
    w.user_assignable().write_Click();
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("DEVICE DISCONNECTED"));
    QCOMPARE(fixture.boxes[0].title, page_title);
    QVERIFY(w.Check[0]->value() && w.Check[1]->value());
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(4));
    QVERIFY(!w.user_assignable().assignment_write_pending());
    QVERIFY(!w.Timer4->isEnabled());
}

void UserAssignablePageTest::readRefusals_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("text");
    QTest::newRow("no address") << "" << "Enter IP Address before pressing 'READ' ";
    // 256 is past the range of an address part, so the address is refused.
    QTest::newRow("invalid address") << "1.1.1.256" << "INVALID IPADDRESS ";
}

void UserAssignablePageTest::readRefusals()
{
    QFETCH(QString, host);
    QFETCH(QString, text);
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, refusing_loopback_port(), 3);
    take_rows(w, {{1, 0}});
    w.txtHost->setText(host);
    w.user_assignable().read_Click();
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, text);
    QCOMPARE(fixture.boxes[0].title, page_title);
    // A refused READ leaves the taken row and arms no read-back.
    QVERIFY(w.Check[0]->value());
    QVERIFY(!w.poller().mapping_reply_pending());
}

void UserAssignablePageTest::readArmsTheReadBack()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(220, server.port(), 3);
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().read_Click();
    // READ empties the page straight away, before any answer, and arms the poller's mapping read
    // with the page set to fill its drop-downs from it.
    QVERIFY(page_is_empty(w));
    QVERIFY(w.poller().mapping_request() && w.poller().mapping_reply_pending() && w.user_assignable().assign_combos_from_mapping());
    // READ does not put the device search into search mode.
    QVERIFY(!w.device_search().search_mode());
    QTRY_COMPARE(server.received(), as_sent(w, {hex_bytes("00 00 00 00 00 06 01 03 25 1C 00 14")}));
}

void UserAssignablePageTest::readBringsTheAssignmentBack()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    SetupFixture fixture;
    MainWindow& w = fixture.start(100, gateway.port(), 3);
    // These rows are packed into registers 1 to 4, so read back they fill drop-downs 1 to 4 in row
    // order with 3, 8, 2 and 100.
    take_rows(w, {{1, 3}, {4, 8}, {7, 2}, {20, 100}});
    w.user_assignable().write_Click();
    QTRY_COMPARE(fixture.boxes.size(), 1);
    QVERIFY(page_is_empty(w));

    // The taken rows were packed into user registers 1 to 4; the others hold offset 0.
    w.user_assignable().read_Click();
    QTRY_COMPARE(w.Combo[3]->listIndex(), 100);
    QCOMPARE(w.Combo[0]->listIndex(), 3);
    QCOMPARE(w.Combo[1]->listIndex(), 8);
    QCOMPARE(w.Combo[2]->listIndex(), 2);
    // Rows 5 to 20 read back offset 0, and Combo[19] shows the list index that offset maps to for
    // code 100.
    QCOMPARE(w.Combo[19]->listIndex(), w.get_3x_combo_address_1(0));
    // The read-back sets choices only: every row stays unchecked with its drop-down disabled.
    for (std::size_t k = 0; k < 20; ++k) {
        QVERIFY(!w.Check[k]->value());
        QVERIFY(!w.Combo[k]->isEnabled());
    }
}

void UserAssignablePageTest::writeEchoAfterReadIsTheWrites()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::silent());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    w.Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    QTRY_COMPARE(server.requests().size(), 1);
    // The write's bytes are kept so they can be echoed later under their own transaction id.
    const QByteArray write = server.requests()[0].bytes;
    // The write is still told; the read waits its turn behind it, the
    // gateway's way with ids not known yet.
    w.user_assignable().read_Click();

    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    // The echo goes out under the write's transaction id; only after it does the read reach the
    // server as the second request.
    server.sendRaw(ScriptedRawServer::numbered({write_echo(write)}, ScriptedRawServer::transactionOf(write)));
    QTRY_COMPARE(arrivals.count(), 1);
    QTRY_COMPARE(server.requests().size(), 2);
    QVERIFY(w.Timer4->isEnabled());  // the read is still awaited
    // Twenty registers: the first two hold the offsets of choices 3 and 8, and the rest hold
    // offset 0.
    QList<quint16> assignment(20, 0);
    assignment[0] = quint16(offset_of(w, 3));
    assignment[1] = quint16(offset_of(w, 8));
    server.sendRaw(ScriptedRawServer::registersReply(3, assignment));
    QTRY_COMPARE(arrivals.count(), 2);
    QCOMPARE(w.Combo[0]->listIndex(), 3);
    QCOMPARE(w.Combo[1]->listIndex(), 8);
    // The read adds no box; the only one is the write's confirmation.
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, QString("Successful transaction"));
    QCOMPARE(fixture.boxes[0].title, page_title);
}

void UserAssignablePageTest::writeOutlivesItsPage_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    // end picks how the write finishes: its echo, an exception with code 4, or its deadline.
    QTest::newRow("echo") << "echo" << "Successful transaction" << page_title;
    QTest::newRow("refusal") << "refusal" << modbus::exception_text(4) << "Exception";
    QTest::newRow("deadline") << "deadline" << "DEVICE DISCONNECTED" << page_title;
}

// The WRITE's answer is awaited after the operator has gone to page 1: its
// echo, refusal or time-out is told there, once, as a 4x write's is.
void UserAssignablePageTest::writeOutlivesItsPage()
{
    QFETCH(QString, end);
    QFETCH(QString, text);
    QFETCH(QString, title);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    const QByteArray write = write_rows_1_and_2(w, server);
    QVERIFY(!write.isEmpty());
    // Leaving for the measurements page keeps the write in flight and shows nothing yet.
    w.show_page(page::measurements);
    QCOMPARE(w.request_link().requests_in_flight().size(), 1);
    QVERIFY(fixture.boxes.isEmpty());

    if (end == "deadline") {
        // Exactly one setup deadline is pending, the write's, and passing it ends the write as a
        // time-out.
        QCOMPARE(setup_deadlines(w).size(), 1);
        pass_setup_deadlines(w);
    } else {
        QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
        server.sendRaw(end == "echo" ? write_echo(write) : ScriptedRawServer::exceptionFrame(16, 4));
        QTRY_COMPARE(arrivals.count(), 1);
    }
    // Whatever the ending, one box opens, no write is left pending, WRITE is enabled again and
    // ipaddress_check_for_3x is left empty.
    QCOMPARE(fixture.boxes.size(), 1);
    QCOMPARE(fixture.boxes[0].text, text);
    QCOMPARE(fixture.boxes[0].title, title);
    QVERIFY(!w.user_assignable().assignment_write_pending());
    QVERIFY(w.write->isEnabled());
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString());
}

void UserAssignablePageTest::choicesAfterTheWriteStay_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("echo") << false;
    QTest::newRow("refusal") << true;
}

// Base family, the WRITE's answer late: the rows taken and chosen after the
// send stay at its answer, the rows it sent are emptied by its echo alone, and
// a WRITE pressed meanwhile sends nothing.
void UserAssignablePageTest::choicesAfterTheWriteStay()
{
    QFETCH(bool, refused);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    const QByteArray write = write_rows_1_and_2(w, server);
    QVERIFY(!write.isEmpty());
    // Rows 14 and 16 are taken after the send, while WRITE is greyed.
    take_rows(w, {{14, 4}, {16, 6}});
    QVERIFY(!w.write->isEnabled());
    // A press while the write is awaited sends nothing, and the link still holds one request.
    w.user_assignable().write_Click();
    QCOMPARE(w.request_link().requests_in_flight().size(), 1);
    QVERIFY(fixture.boxes.isEmpty());

    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    server.sendRaw(refused ? ScriptedRawServer::exceptionFrame(16, 4) : write_echo(write));
    QTRY_COMPARE(arrivals.count(), 1);
    QCOMPARE(fixture.boxes.size(), 1);
    if (!refused)
        QCOMPARE(fixture.boxes[0].text, QString("Successful transaction"));
    // The echo clears only rows 1 and 2, the rows it confirms; a refusal keeps them.
    QCOMPARE(w.Check[0]->value(), refused);
    QCOMPARE(w.Check[1]->value(), refused);
    QVERIFY(w.Check[13]->value() && w.Check[15]->value());
    QCOMPARE(w.Combo[13]->listIndex(), 4);
    QCOMPARE(w.Combo[15]->listIndex(), 6);
    // Rows 14 and 16 are kept either way, giving 4 bytes after the echo and 8 after the refusal.
    QCOMPARE(w.user_assignable().assigned_byte_count(), uint8_t(refused ? 8 : 4));
    QVERIFY(w.write->isEnabled());
}

void UserAssignablePageTest::unansweredReadEndsWithThePage_data()
{
    QTest::addColumn<QList<int>>("pages");  // shown in turn after READ
    // Page indexes shown in turn on the tab widget after READ; the test comes back with
    // setCurrentPage(3) below.
    QTest::newRow("to the 4x page") << QList<int>{0};
    QTest::newRow("through the 3x page") << QList<int>{1, 0};
}

void UserAssignablePageTest::unansweredReadEndsWithThePage()
{
    QFETCH(QList<int>, pages);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SetupFixture fixture;
    MainWindow& w = fixture.start(200, server.port(), 3);
    // The assignment read frame for code 200, compared at the end.
    const QByteArray assignment_read = hex_bytes("00 00 00 00 00 06 01 03 25 1C 00 14");
    // No reply is queued, so this READ stays unanswered.
    w.user_assignable().read_Click();
    w.Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    QTRY_COMPARE(server.requests().size(), 1);
    for (int page : pages)
        w.SSTab1->setCurrentPage(page);

    QList<quint16> assignment(20, 0);
    assignment[0] = quint16(offset_of(w, 3));
    // From here the server answers by start address: bytes 8 and 9 select the assignment block,
    // and every other read gets a float of 15.
    server.setResponder([&assignment](const QByteArray& request) {
        if (request.mid(8, 2) == hex_bytes("25 1C"))
            return ScriptedRawServer::registersReply(3, assignment);
        return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(15.0f));
    });
    // "Demand integration time", register 6002, read.
    w.Combo1->setListIndex(0);
    // The 4x SEND goes out as the second request and receives its own value, so the unanswered
    // READ neither held it back nor took its answer.
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[1].bytes, as_sent(w, {hex_bytes("00 00 00 00 00 06 01 03 17 72 00 02")}));
    QTRY_COMPARE(w.enter_4x_value->text(), QString("15"));

    // Back on the page, a new READ is sent and answered, filling row 1 with choice 3 and raising
    // no box.
    w.SSTab1->setCurrentPage(3);
    w.user_assignable().read_Click();
    QTRY_COMPARE(w.Combo[0]->listIndex(), 3);
    QCOMPARE(server.requests().last().bytes, as_sent(w, {assignment_read}));
    QVERIFY(fixture.boxes.isEmpty());
}

void UserAssignablePageTest::readGivesWayToTheNextRequest_data()
{
    QTest::addColumn<bool>("thenWrite");  // else READ again
    QTest::newRow("WRITE before the reply") << true;
    QTest::newRow("READ again before the reply") << false;
}

void UserAssignablePageTest::readGivesWayToTheNextRequest()
{
    QFETCH(bool, thenWrite);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    // Both requests go unanswered until the test replies by hand.
    server.enqueue(ScriptedRawServer::Action::silent());
    server.enqueue(ScriptedRawServer::Action::silent());
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    w.user_assignable().read_Click();
    QTRY_COMPARE(server.requests().size(), 1);
    // Its transaction id is used later to answer it late.
    const QByteArray first_read = server.requests()[0].bytes;
    if (thenWrite) {
        take_rows(w, {{1, 5}, {2, 6}});
        w.user_assignable().write_Click();
    } else {
        w.user_assignable().read_Click();
    }
    w.Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    // The second request is sent even though the first READ has no answer yet.
    QTRY_COMPARE(server.requests().size(), 2);
    const QByteArray later = server.requests()[1].bytes;

    // The meter answers the first READ late, with an assignment that is not the page's.
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    // Every register holds the offset of choice 9, so any drop-down that took this answer would
    // show it.
    QList<quint16> stale(20, quint16(offset_of(w, 9)));
    server.sendRaw(ScriptedRawServer::numbered({ScriptedRawServer::registersReply(3, stale)},
                                               ScriptedRawServer::transactionOf(first_read)));
    QTRY_COMPARE(arrivals.count(), 1);
    QVERIFY(w.Timer4->isEnabled());  // the later request is still awaited
    // The stale answer raises no box.
    QVERIFY(fixture.boxes.isEmpty());

    if (thenWrite) {
        // The write's row 1 keeps choice 5, and the write stays pending after the stale answer.
        QCOMPARE(w.Combo[0]->listIndex(), 5);
        QVERIFY(w.user_assignable().assignment_write_pending());
        server.sendRaw(ScriptedRawServer::numbered({write_echo(later)}, ScriptedRawServer::transactionOf(later)));
        QTRY_COMPARE(fixture.boxes.size(), 1);
        QCOMPARE(fixture.boxes[0].text, QString("Successful transaction"));
        // The write's own echo then confirms it and empties the page.
        QVERIFY(page_is_empty(w));
    } else {
        QList<quint16> assignment(20, 0);
        assignment[0] = quint16(offset_of(w, 3));
        // The later READ's answer, under its own id, fills row 1 with choice 3.
        server.sendRaw(ScriptedRawServer::numbered({ScriptedRawServer::registersReply(3, assignment)},
                                                   ScriptedRawServer::transactionOf(later)));
        QTRY_COMPARE(arrivals.count(), 2);
        QCOMPARE(w.Combo[0]->listIndex(), 3);
        QVERIFY(fixture.boxes.isEmpty());
    }
    // Either way, once the later request is answered the watchdog is off.
    QVERIFY(!w.Timer4->isEnabled());
}

void UserAssignablePageTest::lateEchoOfAnEndedWriteIsNotTheNextOnes_data()
{
    QTest::addColumn<bool>("readFirst");
    QTest::newRow("a read answered first") << true;
    QTest::newRow("first contact") << false;
}

// A gateway that answers with id 0, and late: a WRITE left for page 1 ends
// at its deadline there, and back on the page the same rows are written
// again and refused. The first write's echo comes late on the link it went
// out on, which is not the second write's: the refusal is told, also when
// that echo is the first answer the gateway gives.
void UserAssignablePageTest::lateEchoOfAnEndedWriteIsNotTheNextOnes()
{
    QFETCH(bool, readFirst);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    // Replies do not copy the request's transaction id.
    server.setCopiesTransaction(false);
    // READ is answered at once, the writes by the test.
    server.setResponder([](const QByteArray& request) {
        return quint8(request[7]) == 3 ? ScriptedRawServer::registersReply(3, QList<quint16>(20, 0)) : QByteArray();
    });
    // Searches the requests from the newest for a function-16 one, and returns an empty Request
    // when no write has been received.
    auto last_write = [&server] {
        const QList<ScriptedRawServer::Request>& requests = server.requests();
        for (auto request = requests.rbegin(); request != requests.rend(); ++request)
            if (quint8(request->bytes[7]) == 16)
                return *request;
        return ScriptedRawServer::Request{};
    };
    SetupFixture fixture;
    MainWindow& w = fixture.start(40, server.port(), 3);
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    if (readFirst) {
        w.user_assignable().read_Click();
        // In this case a READ is answered before any write.
        QTRY_COMPARE(arrivals.count(), 1);
    }
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    QTRY_VERIFY(!last_write().bytes.isEmpty());
    const ScriptedRawServer::Request first = last_write();
    w.show_page(page::measurements);
    // Passing the deadlines ends the unanswered write on the measurements page with a box under
    // the page's title.
    pass_setup_deadlines(w);
    QCOMPARE(fixture.boxes, (QList<shown_box>{{"DEVICE DISCONNECTED", page_title}}));

    w.show_page(page::user_assignable);
    take_rows(w, {{1, 0}, {2, 1}});
    w.user_assignable().write_Click();
    // Waits for a write whose first two bytes, its transaction id, differ from the first write's;
    // the bytes after them must match, since the same rows are written.
    QTRY_VERIFY(last_write().bytes.left(2) != first.bytes.left(2));
    const ScriptedRawServer::Request second = last_write();
    QCOMPARE(second.bytes.mid(2), first.bytes.mid(2));
    // The late echo goes on the first write's connection and the refusal on the second's; the
    // replies' ids alone cannot tell them apart here.
    server.sendRaw(write_echo(first.bytes), first.connection);
    server.sendRaw(ScriptedRawServer::exceptionFrame(16, 4), second.connection);
    // Waits for a box beyond the deadline's, then lets posted events run so that any further box
    // would show.
    QTRY_VERIFY(fixture.boxes.size() > 1);
    QVERIFY(posted_events_handled());
    // What is told after the deadline's box is the refusal, once.
    QCOMPARE(fixture.boxes, (QList<shown_box>{{"DEVICE DISCONNECTED", page_title},
                                              {modbus::exception_text(4), "Exception"}}));
    // The refusal ends the second write and re-enables WRITE.
    QVERIFY(!w.user_assignable().assignment_write_pending());
    QVERIFY(w.write->isEnabled());
}

QTEST_MAIN(UserAssignablePageTest)
#include "test_user_assignable_page.moc"
