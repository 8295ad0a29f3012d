// A picked device's network block, read from and written to a Modbus/TCP
// gateway on loopback, with and without the device's password.
#include <QtTest>

#include "network/device_search.h"
#include "network/network_block.h"
#include "network/no_device_dialog.h"
#include "meter_link/password_dialogs.h"
#include "network_fixture.h"
#include "platform/tab_control.h"
#include "support/scripted_raw_server.h"
#include "support/simulated_gateway.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "setup/parameter_4x_page.h"

using network_test::Window;

namespace {
// Drives the search page's pick-and-update path against a simulated Modbus/TCP gateway or a
// scripted raw server on 127.0.0.1. pickDevice lists one device and clicks it, which reads the
// network block into the boxes; UPDATE then reads the protection float from the password register
// and either writes the block at once or asks for a password, writes that, and then writes the
// block. The echo of the block write closes the link and restarts the search. The tests check the
// requests the device received, its registers afterwards, and how each step ends when the operator
// leaves the page, presses buttons again, edits the link boxes or a device stays silent or
// refuses.
const QString second_family_mac = QStringLiteral("02-5A-C3-73-44-55");
const QString first_family_mac = QStringLiteral("00-11-22-33-44-55");

uint16_t block_start(int code) { return NetworkBlock::network_block_start(code); }
// Codes of 200 and above keep the password float at register 6070, the others at 70.
uint16_t password_register(int code) { return code >= 200 ? 6070 : 70; }

// The block as the device holds it: 10.1.2.255, 255.255.255.0, 10.1.2.1, an
// unused register, port 502, the name "NODE5".
QList<quint16> device_block(int registers)
{
    // Registers 0-5 hold the three addresses two octets per register, high byte first; register 6
    // is unused, 7 is the port, 8-10 the name two characters each, with the last register's low
    // byte zero.
    QList<quint16> block = {0x0A01, 0x02FF, 0xFFFF, 0xFF00, 0x0A01, 0x0201, 0x1234, 502,
                            quint16('N' << 8 | 'O'), quint16('D' << 8 | 'E'), quint16('5' << 8)};
    // Pads with zero registers to the family's size: 16 registers for the first family, 14 for the
    // second; a size below 11 leaves the 11 registers as they are.
    while (block.size() < registers)
        block << 0;
    return block;
}

// The registers a network write must leave in the device.
QList<quint16> written_block(const QList<int>& octets, int port, const QByteArray& name, int registers)
{
    // Packs each pair of octets into one register, high byte first, so 12 octets give 6 registers;
    // octets must hold at least 12 values.
    QList<quint16> block;
    for (int i = 0; i < 12; i += 2)
        block << quint16(octets[i] << 8 | octets[i + 1]);
    // Register 6 is written as 0 and register 7 as the port.
    block << 0 << quint16(port);
    // The name field takes the remaining registers: 16 registers leave 8, so 16 bytes; 12 leave 4,
    // so 8 bytes. "NEWGW" with 16 gives 'N''E', 'W''G', 'W' then zero, then zero registers.
    QByteArray field = name.left(2 * (registers - 8));
    field.resize(2 * (registers - 8), '\0');
    for (int i = 0; i < field.size(); i += 2)
        block << quint16(quint8(field[i]) << 8 | quint8(field[i + 1]));
    return block;
}

// What a meter's gateway answers on the update's road, with the Password
// parameter holding `protection` and the password write answered by `password_answer`.
std::function<QByteArray(const QByteArray&)> scripted_device(int code, bool second_family, float protection,
                                                             QByteArray password_answer, bool echo)
{
    // Answers by Modbus/TCP function and start address: block reads get a block of the family's
    // size, protection reads get the float, the password write gets password_answer, and the block
    // write gets an echo only when echo is set; an empty answer is how these tests leave a request
    // unanswered.
    return [=](const QByteArray& request) -> QByteArray {
        // A request shorter than 12 bytes cannot hold a function, start and count, so it gets no
        // answer.
        if (request.size() < 12)
            return {};
        // Byte 7 is the function code, right after the 7-byte Modbus/TCP header; bytes 8-9 are the
        // start address, high byte first.
        const quint8 function = quint8(request[7]);
        const quint16 start = quint16(quint8(request[8]) << 8 | quint8(request[9]));
        if (function == 3 && start == block_start(code))
            return ScriptedRawServer::registersReply(3, device_block(second_family ? 14 : 16));
        if (function == 3 && start == password_register(code))
            return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(protection));
        if (function == 16 && start == password_register(code))
            return password_answer;
        if (function == 16 && start == block_start(code) && echo)
            return ScriptedRawServer::frame(16, request.mid(8, 4));
        return {};
    };
}
}  // namespace

// The gateway is shared by every test; each test that uses it first rewrites its registers and
// clears its request log through setBlockOnGateway.
class NetworkUpdateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pickReadsTheBlock_data();
    void pickReadsTheBlock();
    void pickAfterUnansweredAssignmentRead();
    void updateWithoutProtection_data();
    void updateWithoutProtection();
    void updateWithPassword_data();
    void updateWithPassword();
    void refusedPassword();
    void closingTheRefusalReturnsToTheSearch();
    void windowClosedWithTheRefusalUp_data();
    void windowClosedWithTheRefusalUp();
    void updateAfterMappedDataChoice();
    void blankBoxRefusesUpdate();
    void echoStillAwaited_data();
    void echoStillAwaited();
    void shortBlockFillsNothing();
    void sameAddressPickedAgainForTheOtherFamily_data();
    void sameAddressPickedAgainForTheOtherFamily();
    void updateLeftForAnotherPage_data();
    void updateLeftForAnotherPage();
    void passwordGivenAfterTheUpdateEnded_data();
    void passwordGivenAfterTheUpdateEnded();
    void emptiedAddressBoxRefusesTheWrite();
    void statusTextDuringTheUpdate_data();
    void statusTextDuringTheUpdate();
    void secondUpdateBeforeTheEcho();
    void secondUpdateAfterTheEcho();
    void linkBoxEditedDuringTheUpdate_data();
    void linkBoxEditedDuringTheUpdate();
    void linkBoxEditedAfterTheWriteWasRefused();

private:
    // Page 2, one listed device at 127.0.0.1, picked; the block read waited for
    // when `wait_for_block`.
    void pickDevice(Window& window, quint16 port, bool second_family, bool wait_for_block = true);
    // Puts the family's block at the code's block start and the protection float at its password
    // register, then clears the request log so later checks see only this test's requests.
    void setBlockOnGateway(int code, bool second_family, float protection);

    // Temporary home passed to prepare_environment once for all tests.
    QTemporaryDir home_;
    // Started once in initTestCase; a failed start fails the whole run.
    SimulatedGateway gateway_;
};

void NetworkUpdateTest::initTestCase()
{
    network_test::prepare_environment(home_);
    QVERIFY(gateway_.start());
}

void NetworkUpdateTest::setBlockOnGateway(int code, bool second_family, float protection)
{
    const QList<quint16> block = device_block(second_family ? 14 : 16);
    for (int i = 0; i < block.size(); ++i)
        gateway_.setHoldingRegister(quint16(block_start(code) + i), block[i]);
    gateway_.setHoldingFloat(password_register(code), protection);
    gateway_.clearRequests();
}

void NetworkUpdateTest::pickDevice(Window& window, quint16 port, bool second_family, bool wait_for_block)
{
    window->SSTab1->setCurrentPage(2);
    window->device_search().Command7_Click();
    window->txtPort->setText(QString::number(port));
    // The row's third column carries the MAC text that selects the family for the pick.
    const int row = window->ListView2->addItem("127.0.0.1");
    window->ListView2->setText(row, 1, "NODE5");
    window->ListView2->setText(row, 2, second_family ? second_family_mac : first_family_mac);
    emit window->ListView2->itemClick(row);
    if (wait_for_block)
        QTRY_COMPARE(window->hostname->text(), QString("NODE5"));
}

void NetworkUpdateTest::pickReadsTheBlock_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("secondFamily");
    QTest::newRow("40, first family") << 40 << false;
    QTest::newRow("80, second family") << 80 << true;
    QTest::newRow("100, first family") << 100 << false;
    QTest::newRow("140, second family") << 140 << true;
    QTest::newRow("200, second family") << 200 << true;
    QTest::newRow("220, first family") << 220 << false;
}

// A pick sends exactly one block read of the family's size at the code's block start, and the
// answer fills every box from device_block.
void NetworkUpdateTest::pickReadsTheBlock()
{
    QFETCH(int, code);
    QFETCH(bool, secondFamily);
    setBlockOnGateway(code, secondFamily, 1.0f);
    Window window(code);
    pickDevice(window, gateway_.port(), secondFamily);

    const int registers = secondFamily ? 14 : 16;
    // Request fields are unit, function, start and count: unit 1, a read (3), 14 or 16 registers.
    const SimulatedGateway::Request read{1, 3, block_start(code), quint16(registers)};
    QCOMPARE(gateway_.requests().front(), read);
    // The octets device_block holds, as the boxes must show them.
    const QStringList expected = {"10", "1", "2", "255", "255", "255", "255", "0", "10", "1", "2", "1"};
    const TextBox* octets[] = {window->ip_address_byte_1,      window->ip_address_byte_2,
                               window->ip_address_byte_3,      window->ip_address_byte_4,
                               window->subnet_mask_byte_1,     window->subnet_mask_byte_2,
                               window->subnet_mask_byte_3,     window->subnet_mask_byte_4,
                               window->default_gateway_byte_1, window->default_gateway_byte_2,
                               window->default_gateway_byte_3, window->default_gateway_byte_4};
    for (int i = 0; i < 12; ++i)
        QCOMPARE(octets[i]->text(), expected[i]);
    QCOMPARE(window->server_port->text(), QString("502"));
    QCOMPARE(window->hostname->text(), QString("NODE5"));
    // The device's own values raise no range warning.
    QVERIFY(window.warnings.isEmpty());
    // After the answer was taken, no block read is left waiting.
    QVERIFY(!window->network_block().network_read_pending());
}

// A READ left unanswered on page 3 must not hold up the pick's block read, which must still be the
// gateway's first request.
void NetworkUpdateTest::pickAfterUnansweredAssignmentRead()
{
    constexpr int code = 140;
    setBlockOnGateway(code, false, 1.0f);
    Window window(code);
    // READ on the user-assignable page, of a gateway that never answers.
    ScriptedRawServer silent;
    QVERIFY(silent.listen());
    window->txtPort->setText(QString::number(silent.port()));
    window->txtHost->setText("127.0.0.1");
    window->SSTab1->setCurrentPage(3);
    window->read->click();
    window->Timer4->setInterval(600000);  // the test, not the clock, decides when it expires
    // Waits until the silent server has the READ, so the pick happens while that read is still
    // outstanding.
    QTRY_COMPARE(silent.requests().size(), 1);

    // The block read is not awaited inside pickDevice, so the request order can be checked first.
    pickDevice(window, gateway_.port(), false, false);
    QTRY_VERIFY(gateway_.requestCount() > 0);
    QCOMPARE(gateway_.requests().front(), (SimulatedGateway::Request{1, 3, block_start(code), 16}));
    QTRY_COMPARE(window->hostname->text(), QString("NODE5"));
}

void NetworkUpdateTest::updateWithoutProtection_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("secondFamily");
    QTest::newRow("40, first family") << 40 << false;
    QTest::newRow("120, second family") << 120 << true;
    QTest::newRow("200, second family") << 200 << true;
    QTest::newRow("240, first family") << 240 << false;
}

// With protection 1.0 no password is asked: the update sends exactly the protection read and then
// the block write, and the echo sends the window back to the search.
void NetworkUpdateTest::updateWithoutProtection()
{
    QFETCH(int, code);
    QFETCH(bool, secondFamily);
    setBlockOnGateway(code, secondFamily, 1.0f);
    Window window(code);
    pickDevice(window, gateway_.port(), secondFamily);

    const QList<int> octets = {10, 1, 2, 77, 255, 255, 0, 0, 10, 1, 0, 254};
    TextBox* boxes[] = {window->ip_address_byte_1,      window->ip_address_byte_2,
                        window->ip_address_byte_3,      window->ip_address_byte_4,
                        window->subnet_mask_byte_1,     window->subnet_mask_byte_2,
                        window->subnet_mask_byte_3,     window->subnet_mask_byte_4,
                        window->default_gateway_byte_1, window->default_gateway_byte_2,
                        window->default_gateway_byte_3, window->default_gateway_byte_4};
    for (int i = 0; i < 12; ++i)
        boxes[i]->setText(QString::number(octets[i]));
    window->server_port->setText("8502");
    window->hostname->setText("NEWGW");
    // Clears the pick's block read from the log so the count below is of the update's requests
    // alone.
    gateway_.clearRequests();
    window->update->click();

    // The second family writes 12 registers of its 14; the first writes all 16.
    const int written = secondFamily ? 12 : 16;
    const QList<quint16> expected = written_block(octets, 8502, "NEWGW", written);
    const quint16 start = block_start(code);
    // Waits for the write to land before the registers are checked one by one.
    QTRY_COMPARE(gateway_.holdingRegister(quint16(start + 1)), expected[1]);
    for (int k = 0; k < written; ++k)
        QVERIFY2(gateway_.holdingRegister(quint16(start + k)) == expected[k], qPrintable(QString("register %1").arg(k)));
    // A second-family block's last two registers are not written.
    if (secondFamily)
        QCOMPARE(gateway_.holdingRegister(quint16(start + 12)), quint16(0));
    const std::vector<SimulatedGateway::Request> requests = gateway_.requests();
    QCOMPARE(int(requests.size()), 2);
    // The protection read asks for 2 registers, the two halves of the float.
    QCOMPARE(requests[0], (SimulatedGateway::Request{1, 3, password_register(code), 2}));
    QCOMPARE(requests[1], (SimulatedGateway::Request{1, 16, start, quint16(written)}));

    // The echo closes the link and restarts the search of the device's family.
    QTRY_VERIFY(window->device_search().search_mode());
    QVERIFY(!window->network_block().network_write_pending());
    // The restart empties the device list and the hostname box.
    QCOMPARE(window->ListView2->itemCount(), 0);
    QVERIFY(window->hostname->text().isEmpty());
    // Only the second family's restart starts Timer3.
    QCOMPARE(window->Timer3->isEnabled(), secondFamily);
    if (secondFamily) {
        // Nobody answers on loopback: the time-out says so.
        window->Timer3->fire();
        QVERIFY(window->Form6->isVisible());
    }
}

void NetworkUpdateTest::updateWithPassword_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<float>("password");
    // Each row gives the keys typed and the float the password register must hold afterwards.
    QTest::newRow("40") << 40 << "1234" << 1234.0f;
    // "0042" is written as the number 42.
    QTest::newRow("180, leading zeros") << 180 << "0042" << 42.0f;
    QTest::newRow("200") << 200 << "9999" << 9999.0f;
    QTest::newRow("220") << 220 << "7" << 7.0f;
}

// Protection 0 makes UPDATE ask for the password; the block is written only after OK, and the
// password must never pass through the 4x value box.
void NetworkUpdateTest::updateWithPassword()
{
    QFETCH(int, code);
    QFETCH(QString, typed);
    QFETCH(float, password);
    setBlockOnGateway(code, true, 0.0f);
    Window window(code);
    QStringList valueTexts;
    // Records every text the 4x value box takes during the update, for the check at the end.
    QObject::connect(window->enter_4x_value, &TextBox::Change, [&] { valueTexts << window->enter_4x_value->text(); });
    pickDevice(window, gateway_.port(), true);
    window->hostname->setText("NEWGW");
    window->update->click();

    // The dialog shows the hostname being written and the device's address, with the password
    // hidden.
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    PasswordDialog& dialog = *window->Form3;
    QCOMPARE(dialog.windowTitle(), QString("Password_Authentication"));
    QCOMPARE(dialog.form3_hostname->text(), QString("NEWGW"));
    QCOMPARE(dialog.form3_ip_address->text(), QString("127.0.0.1"));
    QCOMPARE(dialog.form3_password->echoMode(), QLineEdit::Password);
    // The page and the list stay disabled while the password is asked for.
    QVERIFY(!window->network_parameter_window->isEnabled());
    QVERIFY(!window->ListView2->isEnabled());

    QTest::keyClicks(dialog.form3_password, typed);
    QCOMPARE(dialog.form3_password->text(), typed);
    dialog.form3_password_ok->click();
    // OK closes the dialog and clears the typed digits at once, before any answer comes.
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.form3_password->text().isEmpty());

    QTRY_COMPARE(gateway_.holdingFloat(password_register(code)), password);
    const quint16 start = block_start(code);
    // 'N''E' in register 8 shows the block with the new name "NEWGW" was written.
    QTRY_COMPARE(gateway_.holdingRegister(quint16(start + 8)), quint16('N' << 8 | 'E'));
    QTRY_VERIFY(window->device_search().search_mode());
    QVERIFY(!window->password_check_network);
    // The password went straight to the write: no box ever held it.
    for (const QString& text : valueTexts)
        QVERIFY2(text.isEmpty() || (text != typed && text.toDouble() != double(password)), qPrintable(text));
    QVERIFY(window.warnings.isEmpty());
}

// The device refuses the first password with exception 3; the refusal dialog returns to the
// password dialog, and the next, accepted, password still writes the block.
void NetworkUpdateTest::refusedPassword()
{
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    // A refused password must write nothing of the block, checked over every request below.
    device.setResponder(scripted_device(code, false, 0.0f, ScriptedRawServer::exceptionFrame(16, 3), true));
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    QTest::keyClicks(window->Form3->form3_password, "12");
    window->Form3->form3_password_ok->click();

    QTRY_VERIFY(window->Form4 && window->Form4->isVisible());
    QCOMPARE(window->Form4->windowTitle(), QString("Password Authentication info"));
    QCOMPARE(window->Form4->Label1->text(), QString("Authentication failed"));
    QVERIFY(!window->password_check_network);
    // Nothing of the network block was written.
    for (const ScriptedRawServer::Request& request : device.requests())
        QVERIFY(!(quint8(request.bytes[7]) == 16 && quint8(request.bytes[9]) == block_start(code)));

    // Command1 closes Form4 and reopens Form3 with an empty box, the page still disabled.
    window->Form4->Command1->click();
    QVERIFY(!window->Form4->isVisible());
    QVERIFY(window->Form3->isVisible());
    QVERIFY(window->Form3->form3_password->text().isEmpty());
    QVERIFY(!window->network_parameter_window->isEnabled());

    // The next try is still the update's: an accepted password writes the block.
    device.setResponder(scripted_device(code, false, 0.0f, ScriptedRawServer::frame(16, QByteArray::fromHex("00460002")),
                                        true));
    QTest::keyClicks(window->Form3->form3_password, "34");
    window->Form3->form3_password_ok->click();
    QTRY_VERIFY(window->device_search().search_mode());
    // The last request the device saw is the write of the network block.
    const QByteArray& last = device.requests().back().bytes;
    QCOMPARE(quint8(last[7]), quint8(16));
    QCOMPARE(quint8(last[9]), quint8(block_start(code)));
}

// Closing the refusal dialog itself, not through Command1, ends the update: the socket is back to
// UDP, page 2 stays current, and the page and list are enabled.
void NetworkUpdateTest::closingTheRefusalReturnsToTheSearch()
{
    constexpr int code = 100;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    device.setResponder(scripted_device(code, false, 0.0f, ScriptedRawServer::exceptionFrame(16, 2), true));
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    QTest::keyClicks(window->Form3->form3_password, "5");
    window->Form3->form3_password_ok->click();
    QTRY_VERIFY(window->Form4 && window->Form4->isVisible());

    window->Form4->close();
    QVERIFY(!window->Form4->isVisible());
    QCOMPARE(window->sockMain->protocol(), int(SockMain::Udp));
    QCOMPARE(window->SSTab1->currentPage(), 2);
    QVERIFY(window->network_parameter_window->isEnabled());
    QVERIFY(window->ListView2->isEnabled());
}

void NetworkUpdateTest::windowClosedWithTheRefusalUp_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("the close is accepted") << false;
    QTest::newRow("the close is refused for want of a location") << true;
}

// The refusal is up while the operator looks at another page and closes the
// window: the refusal closes with it, but no search starts on the way out,
// and a refused close stays on the page that asks for a location.
void NetworkUpdateTest::windowClosedWithTheRefusalUp()
{
    // Selects the row where a close of the window is refused.
    QFETCH(bool, refused);
    constexpr int code = 100;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    device.setResponder(scripted_device(code, false, 0.0f, ScriptedRawServer::exceptionFrame(16, 2), true));
    Window window(code);
    if (refused) {
        // A logged session was started once: a close without a location is refused.
        window->txtPort->setText(QString::number(device.port()));
        window->txtHost->setText("127.0.0.1");
        window->SSTab1->setCurrentPage(1);
        // Two clicks start and then stop a logged session, the state in which a close without a
        // location is refused.
        window->cmdConnect->click();
        window->cmdConnect->click();
    }
    pickDevice(window, device.port(), false);
    window->update->click();
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    QTest::keyClicks(window->Form3->form3_password, "5");
    window->Form3->form3_password_ok->click();
    QTRY_VERIFY(window->Form4 && window->Form4->isVisible());
    window->SSTab1->setCurrentPage(1);
    if (refused)
        window->excel_address->setText("");

    // close() returns whether the close was accepted; either way the refusal dialog closes with it
    // and no search or Timer8 step starts.
    QCOMPARE(window->close(), !refused);
    QVERIFY(!window->Form4->isVisible());
    QCOMPARE(window->SSTab1->currentPage(), 1);
    QVERIFY(!window->device_search().search_mode());
    QVERIFY(!window->Timer8->isEnabled());
    QVERIFY(!window->password_check_network);
    if (refused) {
        QVERIFY(window->isVisible());
        // The refused close leaves the window up with the location prompt shown.
        QCOMPARE(window->ipaddress_check_for_3x->text(), QString("Before DISCONNECT Enter Location to store data"));
    }
}

// Choosing mapped data on the 3x page before the pick must not stop the update from sending its
// protection read first and then writing the block.
void NetworkUpdateTest::updateAfterMappedDataChoice()
{
    constexpr int code = 140;
    setBlockOnGateway(code, false, 1.0f);
    Window window(code);
    // "Mapped data" chosen on the 3x page before the search page was entered.
    window->txtPort->setText(QString::number(gateway_.port()));
    window->txtHost->setText("127.0.0.1");
    window->SSTab1->setCurrentPage(1);
    window->mapped_data->setValue(true);
    // Confirms the mapped-data choice took effect before the search page is entered.
    QVERIFY(!window->poller().poll_normal_data());
    pickDevice(window, gateway_.port(), false);
    window->hostname->setText("MAPPED");
    gateway_.clearRequests();
    window->update->click();
    QTRY_COMPARE(gateway_.holdingRegister(quint16(block_start(code) + 8)), quint16('M' << 8 | 'A'));
    // For code 140 the password register is 70, read as two registers.
    QCOMPARE(gateway_.requests().front(), (SimulatedGateway::Request{1, 3, 70, 2}));
}

// An empty box stops UPDATE before anything is sent: one blank warning, no watchdog, no protection
// check pending, the page still enabled.
void NetworkUpdateTest::blankBoxRefusesUpdate()
{
    setBlockOnGateway(40, false, 1.0f);
    Window window(40);
    pickDevice(window, gateway_.port(), false);
    window->default_gateway_byte_3->setText("");
    gateway_.clearRequests();
    window->update->click();
    QCOMPARE(window.warnings, (QList<network_test::warning>{{"Blank not allowed", "Network Parameters"}}));
    QVERIFY(!window->Timer4->isEnabled());
    QVERIFY(window->network_parameter_window->isEnabled());
    QVERIFY(!window->network_block().protection_check_pending());
    // A read the test sends after it on the window's link is the first request to come.
    QVERIFY(window->sockMain->sendData(QByteArray::fromHex("000000000006010400000001")));
    QTRY_VERIFY(gateway_.requestCount() > 0);
    QCOMPARE(gateway_.requests(), (std::vector<SimulatedGateway::Request>{{1, 4, 0, 1}}));
}

void NetworkUpdateTest::echoStillAwaited_data()
{
    QTest::addColumn<bool>("watchdogRunsOut");
    QTest::newRow("its watchdog runs out") << true;
    QTest::newRow("SEARCH DEVICES pressed meanwhile") << false;
}

// A write that went out whole is in doubt only once its echo's watchdog has run out.
void NetworkUpdateTest::echoStillAwaited()
{
    QFETCH(bool, watchdogRunsOut);
    constexpr int code = 80;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    // echo is off, so the block write is never answered.
    device.setResponder(scripted_device(code, true, 1.0f, {}, false));
    Window window(code);
    pickDevice(window, device.port(), true);
    window->update->click();
    // Waits until the block write has gone out; its watchdog is then running.
    QTRY_VERIFY(window->network_block().network_write_pending());
    QVERIFY(window->Timer4->isEnabled());
    if (watchdogRunsOut)
        window->Timer4->fire();
    else
        window->Command7->click();
    // Only the watchdog reports a transmission error; SEARCH DEVICES hides the report.
    QCOMPARE(window->error_in_scan->text() == "ERROR IN TRANSMISSION", watchdogRunsOut);
    QCOMPARE(window->error_in_scan->isHidden(), !watchdogRunsOut);
    QVERIFY(!window->network_block().network_write_pending());
    QVERIFY(window->ListView2->isEnabled());
    QVERIFY(window->device_search().search_mode());
    // The second family's step of the search that followed leaves the report in view.
    window->Timer8->fire();
    QVERIFY(window->device_search().second_family());
    QCOMPARE(window->error_in_scan->isHidden(), !watchdogRunsOut);
}

// A block answer of 14 registers to a 16-register read fills no box.
void NetworkUpdateTest::shortBlockFillsNothing()
{
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    // 14 registers where a first-family device was asked for 16.
    device.setResponder([](const QByteArray&) { return ScriptedRawServer::registersReply(3, device_block(14)); });
    Window window(code);
    // Counts data arrivals, to know the short answer was received before the boxes are checked.
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    pickDevice(window, device.port(), false, false);
    QTRY_COMPARE(arrivals.count(), 1);
    QCOMPARE(device.requests().size(), 1);
    QVERIFY(window->hostname->text().isEmpty());
    QVERIFY(window->ip_address_byte_1->text().isEmpty());
}

void NetworkUpdateTest::sameAddressPickedAgainForTheOtherFamily_data()
{
    QTest::addColumn<bool>("firstPickSecondFamily");
    QTest::newRow("first-family row, then the second-family row") << false;
    QTest::newRow("second-family row, then the first-family row") << true;
}

// A device that answered both broadcasts has two rows of one address. The
// second pick, made before the first pick's block read was answered, gets its
// own block: the first read's answer, of the other family's size, does not
// take its place.
void NetworkUpdateTest::sameAddressPickedAgainForTheOtherFamily()
{
    QFETCH(bool, firstPickSecondFamily);
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    // Answers each read with as many registers as it asked for, taken from the low byte of its
    // count at byte 11.
    device.setResponder([](const QByteArray& request) {
        return ScriptedRawServer::registersReply(3, device_block(quint8(request[11])));
    });
    Window window(code);
    // The first pick's block read is left unanswered when the second row is clicked.
    pickDevice(window, device.port(), firstPickSecondFamily, false);
    // Timer6 is fired by hand after each pick.
    window->Timer6->fire();
    const int row = window->ListView2->addItem("127.0.0.1");
    window->ListView2->setText(row, 1, "NODE5");
    // The second row has the same address but the other family's MAC.
    window->ListView2->setText(row, 2, firstPickSecondFamily ? first_family_mac : second_family_mac);
    emit window->ListView2->itemClick(row);
    window->Timer6->fire();
    QTRY_COMPARE(window->hostname->text(), QString("NODE5"));
    // The last read's count is the second pick's: 16 registers for a first-family pick, 14 for a
    // second-family one.
    QCOMPARE(quint8(device.requests().last().bytes[11]), quint8(firstPickSecondFamily ? 16 : 14));
    QCOMPARE(window->ip_address_byte_1->text(), QString("10"));
    QCOMPARE(window->server_port->text(), QString("502"));
    QVERIFY(!window->network_block().network_read_pending());
}

// Rows leave the update either while its protection read is out or while its password write is
// out, then send a 4x page request that gets the same kind of answer.
void NetworkUpdateTest::updateLeftForAnotherPage_data()
{
    QTest::addColumn<float>("protection");
    QTest::addColumn<bool>("passwordSent");
    QTest::addColumn<bool>("readOnPage0");
    QTest::newRow("protection read left, a read of 1.0 there") << 1.0f << false << true;
    QTest::newRow("protection read left, a read of 0 there") << 0.0f << false << true;
    QTest::newRow("password answer left, a write there") << 0.0f << true << false;
}

// An update left unfinished for the 4x page ends there: the replies to that
// page's own requests carry it no further.
void NetworkUpdateTest::updateLeftForAnotherPage()
{
    QFETCH(float, protection);
    QFETCH(bool, passwordSent);
    QFETCH(bool, readOnPage0);
    constexpr int code = 40;
    // The protection value decides whether the update asks for a password (0) or goes straight to
    // the write (1.0).
    setBlockOnGateway(code, false, protection);
    Window window(code);
    pickDevice(window, gateway_.port(), false);
    window->update->click();
    if (passwordSent) {
        QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
        QTest::keyClicks(window->Form3->form3_password, "12");
        window->Form3->form3_password_ok->click();
    }
    // Left before the answer could come.
    window->SSTab1->setCurrentPage(0);

    // On the 4x page: the Password parameter read, or Pulse Width written.
    window->Combo1->setListIndex(readOnPage0 ? 33 : 5);
    if (!readOnPage0) {
        window->write_select->setValue(true);
        QTest::keyClicks(window->enter_4x_value, "1");
    }
    // Sends the 4x page's own request and records its transaction, to check that nothing is sent
    // after it.
    window->parameter_4x().SEND_Click();
    const uint16_t page_request = window->request_link().requests_in_flight().last_transaction();
    QTRY_COMPARE(window->transaction->text(), QString("Successful transaction"));
    // The answer sent nothing more: the device's network block was not
    // written, and no password asked for.
    QCOMPARE(window->request_link().requests_in_flight().last_transaction(), page_request);
    QVERIFY(!window->network_block().network_write_pending());
    QVERIFY(!window->Form3 || !window->Form3->isVisible());
    QVERIFY(!window->network_block().protection_check_pending());
    QVERIFY(!window->password_check_network);
}

void NetworkUpdateTest::passwordGivenAfterTheUpdateEnded_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("page left") << "page";
    QTest::newRow("SEARCH DEVICES pressed") << "search";
    QTest::newRow("another device picked") << "pick";
}

// The password goes only to the update that asked for it: once that update
// has ended, OK writes nothing, neither as a broadcast of the search nor to
// the device the link reaches now.
void NetworkUpdateTest::passwordGivenAfterTheUpdateEnded()
{
    QFETCH(QString, meanwhile);
    constexpr int code = 40;
    // An accepted answer to the password write, given by both servers.
    const QByteArray accepted = ScriptedRawServer::frame(16, QByteArray::fromHex("00460002"));
    ScriptedRawServer asking;
    ScriptedRawServer other;
    QVERIFY(asking.listen());
    QVERIFY(other.listen());
    asking.setResponder(scripted_device(code, false, 0.0f, accepted, true));
    // The other server needs no password, so a write reaching it would go through.
    other.setResponder(scripted_device(code, false, 1.0f, accepted, true));
    Window window(code);
    pickDevice(window, asking.port(), false);
    window->update->click();
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    // Each row ends the update another way while the dialog is still up.
    if (meanwhile == "page")
        window->SSTab1->setCurrentPage(0);
    else if (meanwhile == "search")
        window->Command7->click();
    else
        pickDevice(window, other.port(), false);
    // Recorded before OK; an unchanged value afterwards shows OK sent nothing.
    const uint16_t last_request = window->request_link().requests_in_flight().last_transaction();

    QTest::keyClicks(window->Form3->form3_password, "1234");
    window->Form3->form3_password_ok->click();
    QVERIFY(!window->Form3->isVisible());
    QVERIFY(window->Form3->form3_password->text().isEmpty());
    QCOMPARE(window->request_link().requests_in_flight().last_transaction(), last_request);
    QVERIFY(!window->password_check_network);
    QVERIFY(!window->Timer4->isEnabled());
    QVERIFY(window.warnings.isEmpty());
    // A read the test sends after it on the window's link is the next request to come.
    if (meanwhile == "pick") {
        // Only the "pick" row has the link on the other server, so only there can the follow-up
        // read be checked.
        const qsizetype before = other.requests().size();
        QVERIFY(window->sockMain->sendData(QByteArray::fromHex("000000000006010300500010")));
        QTRY_COMPARE(other.requests().size(), before + 1);
        // Compares from byte 6 on, skipping the transaction id and length, so the raw read is what
        // the device got next.
        QCOMPARE(other.requests().back().bytes.mid(6).toHex(), QByteArray("010300500010"));
    }
}

// The address bytes stay typeable while the password is asked for: emptied
// there, they are not written as 0.
void NetworkUpdateTest::emptiedAddressBoxRefusesTheWrite()
{
    constexpr int code = 40;
    setBlockOnGateway(code, false, 0.0f);
    Window window(code);
    pickDevice(window, gateway_.port(), false);
    window->update->click();
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    // Emptied while the password dialog is up, after the blank check UPDATE made.
    window->ip_address_byte_1->setText("");
    QTest::keyClicks(window->Form3->form3_password, "12");
    window->Form3->form3_password_ok->click();
    // The password is still written; only the block write after it is refused.
    QTRY_COMPARE(gateway_.holdingFloat(password_register(code)), 12.0f);
    QTRY_VERIFY(!window->password_check_network);
    QCOMPARE(window.warnings, (QList<network_test::warning>{{"Blank not allowed", "Network Parameters"}}));
    QVERIFY(!window->network_block().network_write_pending());
    QVERIFY(!window->holding_request);  // nothing went out, so no reply is awaited
    // No request in the log may be a write at the block start.
    for (const SimulatedGateway::Request& request : gateway_.requests())
        QVERIFY(!(request.function == 16 && request.start == block_start(code)));
}

void NetworkUpdateTest::statusTextDuringTheUpdate_data()
{
    QTest::addColumn<float>("protection");
    QTest::newRow("during the protection read") << 1.0f;
    QTest::newRow("during the password write") << 0.0f;
}

// A key the address box refuses writes its warning into the 4x page's status
// box while the device's answer is on its way: the update waits on, its late
// answer carries it on, and its watchdog still guards it.
void NetworkUpdateTest::statusTextDuringTheUpdate()
{
    QFETCH(float, protection);
    constexpr int code = 40;
    const bool password = protection == 0.0f;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    // Answers every request as scripted except the one held back.
    const auto answering = scripted_device(code, false, protection, {}, true);
    bool answer_held = false;
    device.setResponder([&](const QByteArray& request) {
        const quint8 function = quint8(request[7]);
        // Holds the password write when a password is asked for, otherwise the protection read,
        // matched by function and the start's low byte.
        const bool held = quint8(request[9]) == password_register(code) && function == (password ? 16 : 3);
        if (!held)
            return answering(request);
        answer_held = true;
        return QByteArray();
    });
    // The answer the held request would have had, sent late by hand.
    const QByteArray held_answer = password ? ScriptedRawServer::frame(16, QByteArray::fromHex("00460002"))
                           : ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(protection));
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    if (password) {
        QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
        QTest::keyClicks(window->Form3->form3_password, "12");
        window->Form3->form3_password_ok->click();
    }
    // Waits until the request has reached the device and been held.
    QTRY_VERIFY(answer_held);

    // A refused key in an address box writes the numeric warning into the 4x page's transaction
    // box.
    QTest::keyClicks(window->ip_address_byte_1, "x");
    QCOMPARE(window->transaction->text(), QString("enter value in numeric only (0 to 9)"));
    // The watchdog keeps running and the password check stays pending while the answer is held.
    QVERIFY(window->Timer4->isEnabled());
    QCOMPARE(window->password_check_network, password);

    // The late answer must carry the update on to the block write and the search restart.
    device.sendRaw(held_answer);
    QTRY_VERIFY(window->device_search().search_mode());
    const ScriptedRawServer::Request& last = device.requests().back();
    QCOMPARE(quint8(last.bytes[7]), quint8(16));
    QCOMPARE(quint8(last.bytes[9]), quint8(block_start(code)));
    QVERIFY(!window->password_check_network);
    QVERIFY(!window->Form4 || !window->Form4->isVisible());
}

// UPDATE pressed again while the first write's echo is awaited: the first
// update is over, and its search restart does not fall on the second one.
void NetworkUpdateTest::secondUpdateBeforeTheEcho()
{
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    device.setResponder(scripted_device(code, false, 1.0f, {}, false));
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    // echo is off, so the first write stays pending for the second click.
    QTRY_VERIFY(window->network_block().network_write_pending());
    // UPDATE stays enabled while the echo is awaited, so it can be pressed again.
    QVERIFY(window->update->isEnabled());

    // The second update must ask for the password.
    device.setResponder(scripted_device(code, false, 0.0f, {}, false));
    window->update->click();
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    // The first update's search restart is not started, and its pending write is dropped.
    QVERIFY(!window->Timer2->isEnabled());
    QVERIFY(!window->network_block().network_write_pending());
    QVERIFY(!window->device_search().search_mode());
    // The link stays TCP for the second update.
    QCOMPARE(window->sockMain->protocol(), int(SockMain::Tcp));
}

// UPDATE pressed again once the first write's echo came, before its search
// restart: the restart is the first update's, and never broadcasts under the
// second one (which here asks for the password).
void NetworkUpdateTest::secondUpdateAfterTheEcho()
{
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    device.setResponder(scripted_device(code, false, 1.0f, {}, true));
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    // Timer2 running shows the first echo came and the search restart is waiting.
    QTRY_VERIFY(window->Timer2->isEnabled());

    device.setResponder(scripted_device(code, false, 0.0f, {}, true));
    window->update->click();
    // The second click stops the first update's restart at once.
    QVERIFY(!window->Timer2->isEnabled());
    QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
    QTest::keyClicks(window->Form3->form3_password, "4321");
    window->Form3->form3_password_ok->click();
    // After OK the link is still TCP: no broadcast of the search came in between.
    QCOMPARE(window->sockMain->protocol(), int(SockMain::Tcp));
    QTRY_COMPARE(quint8(device.requests().back().bytes[7]), quint8(16));
    // The last request is the password write, at the password register.
    QCOMPARE(quint8(device.requests().back().bytes[9]), quint8(password_register(code)));
}

void NetworkUpdateTest::linkBoxEditedDuringTheUpdate_data()
{
    // Rows give the link box edited and the request of the update that is outstanding at that
    // moment.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("awaited");
    QTest::newRow("host, protection read") << "txtHost" << "protection";
    QTest::newRow("port, password write") << "txtPort" << "password";
    QTest::newRow("host, network write's echo") << "txtHost" << "echo";
}

// The host or port edited while a request of the update is on its way closes
// the link: the update's watchdog still ends it, tells the operator what is in
// doubt and frees the page.
void NetworkUpdateTest::linkBoxEditedDuringTheUpdate()
{
    QFETCH(QString, box);
    QFETCH(QString, awaited);
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    // "echo" needs no password, so protection 1.0; the others need one. echo is off, so the block
    // write is never answered.
    const auto answering = scripted_device(code, false, awaited == "echo" ? 1.0f : 0.0f, {}, false);
    device.setResponder([&](const QByteArray& request) {
        const bool protection_read = quint8(request[7]) == 3 && quint8(request[9]) == password_register(code);
        // In the "protection" row the protection read is left unanswered.
        return protection_read && awaited == "protection" ? QByteArray() : answering(request);
    });
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    if (awaited == "password") {
        QTRY_VERIFY(window->Form3 && window->Form3->isVisible());
        QTest::keyClicks(window->Form3->form3_password, "12");
        window->Form3->form3_password_ok->click();
    }
    // The block read and protection read make 2; the password write or the block write makes the
    // third.
    QTRY_COMPARE(device.requests().size(), awaited == "protection" ? 2 : 3);

    // One key in the host or port box closes the link, yet the watchdog keeps running.
    QTest::keyClicks(window->findChild<TextBox*>(box), "1");
    QVERIFY(!window->connection_established);
    QVERIFY(window->Timer4->isEnabled());
    // Fired by hand so the watchdog ends the update: the list is freed and the search resumes.
    window->Timer4->fire();
    QVERIFY(window->ListView2->isEnabled());
    QVERIFY(window->device_search().search_mode());
    QVERIFY(!window->password_check_network);
    // Only a block write whose echo never came is reported as in doubt; the other rows hide the
    // report.
    QCOMPARE(window->error_in_scan->text() == "ERROR IN TRANSMISSION", awaited == "echo");
    QCOMPARE(window->error_in_scan->isHidden(), awaited != "echo");
}

// The device refuses the network write: the update is over. A block read made
// after it and given up by an edit of the port box ends as any read given up
// that way, with its watchdog, and no transmission error is reported later.
void NetworkUpdateTest::linkBoxEditedAfterTheWriteWasRefused()
{
    constexpr int code = 40;
    ScriptedRawServer device;
    QVERIFY(device.listen());
    const auto answering = scripted_device(code, false, 1.0f, {}, false);
    // Every request is answered as scripted except the block write, which gets exception 2.
    device.setResponder([&](const QByteArray& request) {
        const bool network_write = quint8(request[7]) == 16 && quint8(request[9]) == block_start(code);
        return network_write ? ScriptedRawServer::exceptionFrame(16, 2) : answering(request);
    });
    Window window(code);
    pickDevice(window, device.port(), false);
    window->update->click();
    QTRY_COMPARE(window.warnings.size(), 1);
    // The refusal shows as a decoded exception warning and stops the watchdog.
    QCOMPARE(window.warnings.front().text, QString("Exception : 02 Illegal Data Address"));
    QVERIFY(!window->Timer4->isEnabled());

    // From here the device answers nothing, so the next block read stays outstanding.
    device.setResponder([](const QByteArray&) { return QByteArray(); });
    emit window->ListView2->itemClick(1);
    // Timer6 is fired by hand after the pick.
    window->Timer6->fire();
    // Block read, protection read and refused write make three; the new block read is the fourth.
    QTRY_COMPARE(device.requests().size(), 4);
    QVERIFY(window->Timer4->isEnabled());
    // The edit of the port box closes the link and ends the read at once: its watchdog stops,
    // nothing stays in flight, and no transmission error is shown.
    QTest::keyClick(window->txtPort, Qt::Key_1);
    QVERIFY(!window->connection_established);
    QVERIFY(!window->Timer4->isEnabled());
    QVERIFY(window->request_link().requests_in_flight().empty());
    QVERIFY(window->error_in_scan->isHidden());
    QVERIFY(!window->device_search().search_mode());
}

QTEST_MAIN(NetworkUpdateTest)
#include "test_network_update.moc"
