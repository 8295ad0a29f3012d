// The network block on its own, built from its controls and stand-in calls,
// with no window: the answer to the protection check or to the password
// write sends the block, the search restarts once and only after a write
// that went out, and the write's echo ends the wait.
#include <QGroupBox>
#include <QPushButton>
#include <QtTest>

#include "network/network_block.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"
#include "platform/socket_link.h"
#include "support/hex_bytes.h"

namespace {

// The block's controls, filled as the operator left them, and the calls it
// makes, recorded.
struct BlockBench {
    // Parent of every control on the bench; declared first, so it is destroyed after all the
    // members that refer to it.
    QGroupBox frame;
    // Created in the constructor with the frame as parent, which deletes them; the block reads
    // them as the address, mask and gateway, four octets each.
    std::array<TextBox*, 12> octets{};
    TextBox server_port{&frame};
    TextBox hostname{&frame};
    TextBox ip_address{&frame};
    TextBox subnet_mask{&frame};
    TextBox default_gateway{&frame};
    TextBox enter_4x_value{&frame};
    QPushButton update{&frame};
    QGroupBox password_check{&frame};
    ReportList device_list{&frame};
    TextBox error_in_scan{&frame};
    TextBox transaction{&frame};
    // The block's search restart, echo watchdog and block read timers, under the window's timer
    // names; the assertions below check only the watchdog's enabled state.
    IntervalTimer search_restart{"Timer2", 150, false, &frame};
    IntervalTimer watchdog{"Timer4", 1300, false, &frame};
    IntervalTimer block_read{"Timer6", 10, false, &frame};
    SockMain socket;
    // The meter code that puts the network block at register 80 with 16 registers, as checked
    // below.
    uint8_t meter_code = 40;
    // Starts as an open link; only drop_link clears it, so its value shows whether the write's
    // echo ended the link.
    bool connection_established = true;
    bool password_check_network = false;
    bool write_4x_data = true;
    int16_t address_4x = 0;
    uint8_t I1 = 0, I2 = 0, I3 = 0, I4 = 0;
    // Returned by send_frame: false stands for a write that could not be sent.
    bool sender_accepts = true;
    // Every frame the block hands to send_frame, kept even when the send is refused.
    QList<QByteArray> frames;
    QStringList calls;
    // Declared last so it is destroyed first, before the controls and flags it holds references
    // to.
    std::unique_ptr<NetworkBlock> block;

    BlockBench()
    {
        const int values[] = {10, 1, 2, 77, 255, 255, 255, 0, 10, 1, 2, 1};
        for (std::size_t k = 0; k < octets.size(); ++k) {
            octets[k] = new TextBox(&frame);
            octets[k]->setText(QString::number(values[k]));
        }
        server_port.setText("502");
        hostname.setText("GW");
        // Makes a callback that appends its name to calls; string literals outlive the block, so
        // keeping the pointer is sound.
        auto record = [this](const char* call) { return [this, call] { calls << call; }; };
        block = std::make_unique<NetworkBlock>(NetworkBlock::Wiring{
            .octets = octets,
            .server_port = server_port,
            .hostname = hostname,
            .ip_address = ip_address,
            .subnet_mask = subnet_mask,
            .default_gateway = default_gateway,
            .enter_4x_value = enter_4x_value,
            .network_parameter_window = frame,
            .update = update,
            .password_check = password_check,
            .ListView2 = device_list,
            .error_in_scan = error_in_scan,
            .transaction = transaction,
            .Timer2 = search_restart,
            .Timer4 = watchdog,
            .Timer6 = block_read,
            .sockMain = socket,
            .meter_connected = meter_code,
            .connection_established = connection_established,
            .password_check_network = password_check_network,
            .write_4x_data = write_4x_data,
            .address_4x = address_4x,
            .I1 = I1,
            .I2 = I2,
            .I3 = I3,
            .I4 = I4,
            .page_shown = [] { return page::search; },
            .open_tcp_link = record("open_tcp_link"),
            .drop_link =
                [this] {
                    // Records the call and also closes the link, which the echo check at the end
                    // relies on.
                    calls << "drop_link";
                    connection_established = false;
                },
            .close_tcp_link = record("close_tcp_link"),
            .send_query = [this](int16_t, uint8_t) { calls << "send_query"; },
            .send_frame =
                [this](QByteArray frame) {
                    frames << frame;
                    return sender_accepts;
                },
            .DoubleToIEEE32 = [this](double) { calls << "DoubleToIEEE32"; },
            .set_holding_request = [](bool) {},
            .rerun_page_mode = record("rerun_page_mode"),
            .second_family = [] { return false; },
            .leave_search = record("leave_search"),
            .request_4x_read = record("request_4x_read"),
            .write_4x = [this](const QString&) { calls << "write_4x"; },
            .write_4x_frame = [] { return QByteArray(); },
            .clear_password = record("clear_password"),
            .ask_password = record("ask_password"),
            .password_accepted = record("password_accepted"),
            .password_refused = record("password_refused"),
        });
    }
};
}  // namespace

// Drives the block's reply handlers directly and checks what it sends, reports and leaves pending.
class NetworkBlockAloneTest : public QObject {
    Q_OBJECT
private slots:
    void answerSendsTheBlockAndRestartsTheSearchOnce_data();
    void answerSendsTheBlockAndRestartsTheSearchOnce();
};

void NetworkBlockAloneTest::answerSendsTheBlockAndRestartsTheSearchOnce_data()
{
    QTest::addColumn<QString>("awaited");  // "protection", "password" or nothing
    QTest::addColumn<double>("protection");
    QTest::addColumn<int>("passwordFunction");
    QTest::addColumn<bool>("senderAccepts");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("calls");

    // A protection value of 1.0 means the device is open, so the block goes out at once with no
    // password step.
    QTest::newRow("open device, write sent") << "protection" << 1.0 << 0 << true << true << QStringList{};
    QTest::newRow("open device, write refused") << "protection" << 1.0 << 0 << false << false << QStringList{};
    // A value of 0.0 asks for the password and sends nothing yet.
    QTest::newRow("protected device") << "protection" << 0.0 << 0 << true << false
                                      << QStringList{"ask_password"};
    QTest::newRow("password accepted, write sent")
        << "password" << 0.0 << 16 << true << true << QStringList{"password_accepted"};
    QTest::newRow("password accepted, write refused")
        << "password" << 0.0 << 16 << false << false << QStringList{"password_accepted"};
    // 0x90 is function 16 with the high bit set, the Modbus exception reply, so the password is
    // refused and nothing is sent.
    QTest::newRow("password refused") << "password" << 0.0 << 0x90 << true << false
                                      << QStringList{"password_refused"};
    // Neither wait is set, so replies that would otherwise send the block do nothing.
    QTest::newRow("nothing awaited") << "" << 1.0 << 16 << true << false << QStringList{};
}

void NetworkBlockAloneTest::answerSendsTheBlockAndRestartsTheSearchOnce()
{
    QFETCH(QString, awaited);
    QFETCH(double, protection);
    QFETCH(int, passwordFunction);
    QFETCH(bool, senderAccepts);
    QFETCH(bool, written);
    QFETCH(QStringList, calls);
    // A fresh bench for each row, so no frames, calls or flags carry over from another row.
    BlockBench bench;
    bench.sender_accepts = senderAccepts;
    bench.block->set_protection_check_pending(awaited == "protection");
    bench.password_check_network = awaited == "password";

    // The receive handler's steps 10 and 11, in their order.
    bench.block->protection_check_reply(protection);
    bench.block->password_reply(uint8_t(passwordFunction));

    // An exact comparison: any extra recorded call, such as a second password request, fails the
    // row.
    QCOMPARE(bench.calls, calls);
    QVERIFY(!bench.block->protection_check_pending());
    QVERIFY(!bench.password_check_network);
    // Whether the reply calls for the block to go out, whatever the sender then does.
    const bool sent = protection == 1.0 || passwordFunction == 16;
    // Length 0x27 = 39 is unit, function, address, count and byte count (7) plus 32 data bytes,
    // which is 0x20 bytes for 0x10 registers; port 502 is 01 F6.
    if (awaited.isEmpty() || !sent) {
        QVERIFY(bench.frames.isEmpty());
    } else {
        // 80 (0x50) and 16 registers for code 40: the address, mask and
        // gateway, an unused register, port 502, the name padded with zeros.
        QCOMPARE(bench.frames, QList<QByteArray>{hex_bytes("00 00 00 00 00 27 01 10 00 50 00 10 20"
                                                           "0A 01 02 4D FF FF FF 00 0A 01 02 01 00 00 01 F6"
                                                           "47 57 00 00 00 00 00 00 00 00 00 00 00 00 00 00")});
        QCOMPARE(bench.address_4x, int16_t(80));
    }
    QCOMPARE(bench.block->network_write_pending(), written);
    // The watchdog runs only while a sent write waits for its echo.
    QCOMPARE(bench.watchdog.isEnabled(), written);
    // Traced for "open device, write refused": sent is true, a wait was set and written is false,
    // so the report is shown.
    QCOMPARE(bench.error_in_scan.text(),
             QString(sent && !awaited.isEmpty() && !written ? "ERROR IN TRANSMISSION" : ""));

    // Step 8 takes the restart once, and only after a write that went out.
    QCOMPARE(bench.block->take_restart_search(), written);
    QVERIFY(!bench.block->take_restart_search());

    // Step 12: the echo of the write ends the wait and the link.
    bench.block->network_write_echo(hex_bytes("00 00 00 00 00 06 01 10 00 50 00 10"));
    QVERIFY(!bench.block->network_write_pending());
    // The link is dropped only when a write was waiting; otherwise the echo leaves it open.
    QCOMPARE(bench.connection_established, !written);
}

QTEST_MAIN(NetworkBlockAloneTest)
#include "test_network_block_alone.moc"
