// The search page's boxes and dialogs on their own: key filters and range
// checks, the password box, the network write's frame, and the update steps
// that the receive handler runs, with no device behind the socket.
#include <QtTest>

#include "meter_link/password_dialogs.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "network_fixture.h"
#include "platform/tab_control.h"

using network_test::Window;
using network_test::warning;

namespace {
// Exercises the network-parameter boxes, the password dialog and the network block's update steps
// one at a time, with no device answering. Each test builds a fresh network_test::Window, drives
// widgets or calls NetworkBlock and DeviceSearch steps directly, then checks box texts, the
// recorded warnings, flags and the frame the write built. The helpers type keys one at a time,
// pair warning texts with their dialog title, fill all fourteen set-up boxes and copy the head of
// the write frame. The constants are the exact warning texts the boxes raise, so any change of
// wording must be made in both places.
const QString range255 = QStringLiteral("enter value in range of (0 to 255) only");
const QString range254 = QStringLiteral("enter value in range of (1 to 254) only");
const QString rangePort = QStringLiteral("enter value in range of (0 to 65535) only");
const QString numeric = QStringLiteral("enter value in numeric only (0 to 9)");
// Title of every warning the network boxes raise; titled() pairs it with each expected text.
const QString boxTitle = QStringLiteral("Network Parameters");
// Title of the password dialog's warnings, which differs from the boxes' title.
const QString passwordTitle = QStringLiteral("Password_Authentication");

// Types `keys` into the box; "\b" is Backspace, "\r" Enter.
void type(QLineEdit* box, const QString& keys)
{
    // Each character is one key press, so the box's filter sees and can refuse each digit on its
    // own; a whole string sent at once would not test the per-key checks.
    for (const QChar key : keys) {
        if (key == QLatin1Char('\b'))
            QTest::keyClick(box, Qt::Key_Backspace);
        else if (key == QLatin1Char('\r'))
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::keyClicks(box, QString(key));
    }
}

// Pairs every text with the same title, keeping order, so comparing with window.warnings checks
// the count, the order and the title of each warning; an empty list gives an empty list.
QList<warning> titled(const QStringList& texts, const QString& title)
{
    QList<warning> list;
    for (const QString& text : texts)
        list.push_back({text, title});
    return list;
}

// Every box a device's network set-up needs, filled.
void fill_boxes(MainWindow& window, const QList<int>& octets, const QString& port, const QString& name)
{
    // The order here must match the octet list: indexes 0-3 are the IP address, 4-7 the subnet
    // mask, 8-11 the default gateway.
    TextBox* boxes[] = {window.ip_address_byte_1,      window.ip_address_byte_2,
                        window.ip_address_byte_3,      window.ip_address_byte_4,
                        window.subnet_mask_byte_1,     window.subnet_mask_byte_2,
                        window.subnet_mask_byte_3,     window.subnet_mask_byte_4,
                        window.default_gateway_byte_1, window.default_gateway_byte_2,
                        window.default_gateway_byte_3, window.default_gateway_byte_4};
    // octets must hold at least 12 values; each is written with setText, so it goes through the
    // same checks as a paste.
    for (int i = 0; i < 12; ++i)
        boxes[i]->setText(QString::number(octets[i]));
    window.server_port->setText(port);
    // The name is set as given, so a blank or a literal backslash sequence reaches the box
    // unchanged.
    window.hostname->setText(name);
}

// Copies the first `size` bytes of the frame the last network write built; the frame is read even
// when the send failed, and `size` must not exceed the frame's buffer.
QByteArray frame_bytes(const MainWindow& window, int size)
{
    return QByteArray(reinterpret_cast<const char*>(window.network_block().network_write_frame().data()), size);
}
}  // namespace

// Each slot builds its own Window, so no widget state carries from one test to the next.
class NetworkParametersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void typing_data();
    void typing();
    void codeWritesAndPastes_data();
    void codeWritesAndPastes();
    void digitEmptiesTransaction();

    void passwordBox_data();
    void passwordBox();
    void passwordOkWithEmptyBox();
    void passwordSendFailureLeavesNoPendingCheck();
    void closingThePasswordDialog();

    void blankCheck();
    void writeFrame_data();
    void writeFrame();
    void shorterNameAfterLongerOne();

    void protectionValue_data();
    void protectionValue();
    void passwordAnswer_data();
    void passwordAnswer();
    void writeEcho_data();
    void writeEcho();

private:
    // Temporary home handed to prepare_environment once; it lives as long as the test object, so
    // every test shares it.
    QTemporaryDir home_;
};

void NetworkParametersTest::initTestCase() { network_test::prepare_environment(home_); }

// One row per keystroke case: the box by object name, its text before typing, where the cursor
// sits, the keys, and the text and warnings expected after.
void NetworkParametersTest::typing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");  // -1: at the end
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("warnings");

    // 2 and 5 are taken, the 6 would make 256, so it is refused with one warning and "25" stays.
    QTest::newRow("256 cut to 25") << "subnet_mask_byte_1" << "" << -1 << "256" << "25" << QStringList{range255};
    QTest::newRow("255 accepted") << "default_gateway_byte_1" << "" << -1 << "255" << "255" << QStringList{};
    // With the cursor before "255", typing 9 is expected to leave "92" and raise the range warning
    // twice.
    QTest::newRow("9 before 255") << "ip_address_byte_2" << "255" << 0 << "9" << "92"
                                  << QStringList{range255, range255};
    QTest::newRow("1 before 200") << "ip_address_byte_1" << "200" << 0 << "1" << "120" << QStringList{range255};
    // A leading zero is not a refusal in itself: "030" is accepted and the final 0 would give 300,
    // so it is dropped.
    QTest::newRow("0300 cut to 30") << "subnet_mask_byte_4" << "" << -1 << "0300" << "30" << QStringList{range255};
    QTest::newRow("007 kept") << "default_gateway_byte_4" << "" << -1 << "007" << "007" << QStringList{};
    // The fourth IP octet has its own range of 1 to 254, unlike the other boxes' 0 to 255.
    QTest::newRow("last octet 1") << "ip_address_byte_4" << "" << -1 << "1" << "1" << QStringList{};
    QTest::newRow("last octet 254") << "ip_address_byte_4" << "" << -1 << "254" << "254" << QStringList{};
    QTest::newRow("last octet 255") << "ip_address_byte_4" << "" << -1 << "255" << "25" << QStringList{range254};
    QTest::newRow("last octet 0") << "ip_address_byte_4" << "" << -1 << "0" << "0" << QStringList{range254};
    // The second 0 is refused and three range warnings are expected in all for the two keys.
    QTest::newRow("last octet 00") << "ip_address_byte_4" << "" << -1 << "00" << "0"
                                   << QStringList{range254, range254, range254};
    // Deleting the 1 of "10" leaves "0", which is out of the 1-to-254 range and warns; emptying
    // the box outright (next row) does not.
    QTest::newRow("last octet, 1 of 10 deleted") << "ip_address_byte_4" << "10" << 1 << "\b" << "0"
                                                 << QStringList{range254};
    QTest::newRow("last octet emptied") << "ip_address_byte_4" << "5" << -1 << "\b" << "" << QStringList{};
    QTest::newRow("port 65535") << "server_port" << "" << -1 << "65535" << "65535" << QStringList{};
    // The port box already holding 65535 refuses a sixth digit with the port range warning.
    QTest::newRow("port, sixth digit") << "server_port" << "65535" << -1 << "1" << "65535" << QStringList{rangePort};
    QTest::newRow("port 65536") << "server_port" << "" << -1 << "65536" << "6553" << QStringList{rangePort};
    // Any non-digit key, including a point, minus, blank or Enter, leaves the text as it was and
    // raises the numeric warning.
    QTest::newRow("letter") << "ip_address_byte_1" << "12" << -1 << "a" << "12" << QStringList{numeric};
    QTest::newRow("point") << "subnet_mask_byte_2" << "12" << -1 << "." << "12" << QStringList{numeric};
    QTest::newRow("minus") << "server_port" << "" << -1 << "-" << "" << QStringList{numeric};
    QTest::newRow("blank") << "default_gateway_byte_3" << "1" << -1 << " " << "1" << QStringList{numeric};
    QTest::newRow("Enter") << "ip_address_byte_3" << "12" << -1 << "\r" << "12" << QStringList{numeric};
    QTest::newRow("Enter in the port") << "server_port" << "502" << -1 << "\r" << "502" << QStringList{numeric};
}

// Sets the preset text, places the cursor, types the keys, then checks the resulting text and the
// full warning list; a numeric refusal must also appear in the transaction box.
void NetworkParametersTest::typing()
{
    QFETCH(QString, box);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(QStringList, warnings);
    Window window;
    // Looks the box up by object name, so the row's box name must match the widget's objectName
    // exactly.
    auto* target = window->findChild<TextBox*>(box);
    QVERIFY(target);
    target->setText(before);
    // A cursor of -1 keeps the position setText leaves, which is after the last character.
    if (cursor >= 0)
        target->setCursorPosition(cursor);
    type(target, keys);
    QCOMPARE(target->text(), after);
    QCOMPARE(window.warnings, titled(warnings, boxTitle));
    // Only the numeric warning is mirrored into the transaction box; range warnings are not
    // checked there.
    if (warnings.contains(numeric))
        QCOMPARE(window->transaction->text(), numeric);
}

// Rows for text set by code or pasted whole: a refused text empties the box instead of keeping the
// earlier value.
void NetworkParametersTest::codeWritesAndPastes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("device byte") << "subnet_mask_byte_3" << "255" << "255" << QStringList{};
    QTest::newRow("emptied") << "ip_address_byte_4" << "" << "" << QStringList{};
    QTest::newRow("pasted letters") << "ip_address_byte_3" << "12ab" << "" << QStringList{numeric};
    QTest::newRow("pasted into the port") << "server_port" << "80 80" << "" << QStringList{numeric};
    // Twenty-three digits are far above 255; the row expects an empty box and one range warning,
    // not an overflow.
    QTest::newRow("pasted endless digits") << "default_gateway_byte_2" << "99999999999999999999999" << ""
                                           << QStringList{range255};
}

void NetworkParametersTest::codeWritesAndPastes()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(QStringList, warnings);
    Window window;
    auto* target = window->findChild<TextBox*>(box);
    // Starting from "1" makes every row a real change of text, so an empty result shows the box
    // was cleared rather than left untouched.
    target->setText("1");
    target->setText(text);
    QCOMPARE(target->text(), after);
    QCOMPARE(window.warnings, titled(warnings, boxTitle));
}

// Any accepted digit clears whatever message the transaction box held.
void NetworkParametersTest::digitEmptiesTransaction()
{
    Window window;
    window->transaction->setText("something");
    type(window->subnet_mask_byte_1, "5");
    QVERIFY(window->transaction->text().isEmpty());
    QCOMPARE(window->subnet_mask_byte_1->text(), QString("5"));
}

// Rows for the four-digit password box; a fifth key empties the box instead of being dropped.
void NetworkParametersTest::passwordBox_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("9999") << "9999" << "9999" << QStringList{};
    QTest::newRow("fifth digit") << "99990" << "" << QStringList{"Password should not be of more than 4 characters"};
    // Five keys starting with zeros are expected to be kept whole, unlike the "99990" row.
    QTest::newRow("leading zeros") << "00012" << "00012" << QStringList{};
    QTest::newRow("letter") << "1a" << "1" << QStringList{numeric};
}

// Shows the scan error first so the test can see that typing into the password box hides it.
void NetworkParametersTest::passwordBox()
{
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(QStringList, warnings);
    Window window;
    PasswordDialog& dialog = window->password_dialog();
    // The dialog's object name is "Form3", which the update tests reach as window->Form3.
    QCOMPARE(dialog.objectName(), QString("Form3"));
    QCOMPARE(dialog.form3_password->echoMode(), QLineEdit::Password);
    window->error_in_scan->show();
    type(dialog.form3_password, keys);
    QCOMPARE(dialog.form3_password->text(), after);
    QCOMPARE(window.warnings, titled(warnings, passwordTitle));
    QVERIFY(window->error_in_scan->isHidden());
}

// OK with an empty box only warns: the dialog stays open, no watchdog starts and no password check
// is left pending.
void NetworkParametersTest::passwordOkWithEmptyBox()
{
    Window window;
    PasswordDialog& dialog = window->password_dialog();
    dialog.show();
    dialog.form3_password_ok->click();
    QCOMPARE(window.warnings, titled({"ENTER PASSWORD BEFORE PRESS 'OK' button"}, passwordTitle));
    QVERIFY(dialog.isVisible());
    QVERIFY(!window->Timer4->isEnabled());
    QVERIFY(!window->password_check_network);
}

// Walks the password path up to a send that cannot go out, then checks that everything it set up
// is undone and the page's search mode ran again.
void NetworkParametersTest::passwordSendFailureLeavesNoPendingCheck()
{
    Window window(200);
    // Page 2 is the search page; the mode that runs again at the end belongs to it.
    window->SSTab1->setCurrentPage(2);
    // A link that is not there: the password cannot be sent.
    window->sockMain->close();
    // The socket is set to TCP after being closed, so the send is attempted on a link that is not
    // open.
    window->sockMain->setProtocol(SockMain::Tcp);
    // The protection read answered 0: the password is asked for.
    window->network_block().set_protection_check_pending(true);
    // protection_check_reply only acts when a check is pending, so the flag is set first; a reply
    // of 0 opens the password dialog.
    window->network_block().protection_check_reply(0.0);
    PasswordDialog& dialog = window->password_dialog();
    QVERIFY(dialog.isVisible());
    type(dialog.form3_password, "4321");
    dialog.form3_password_ok->click();
    // The failed send reports under the 4x registers page's title, not the password dialog's.
    QCOMPARE(window.warnings, titled({"DEVICE DISCONNECTED"}, "Read/Write (4x) Registers"));
    QVERIFY(!window->password_check_network);
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.form3_password->text().isEmpty());
    QVERIFY(window->enter_4x_value->text().isEmpty());
    // 6070 is the register the password goes to for code 200, as password_register gives in the
    // update tests.
    QCOMPARE(window->address_4x, int16_t(6070));
    // The page's mode ran again: a new search.
    QVERIFY(window->device_search().search_mode());
}

// Closing the dialog undoes what asking for the password did: the page and list are enabled again
// and the typed digits are cleared.
void NetworkParametersTest::closingThePasswordDialog()
{
    Window window;
    window->network_parameter_window->setEnabled(false);
    window->ListView2->setEnabled(false);
    PasswordDialog& dialog = window->password_dialog();
    dialog.show();
    type(dialog.form3_password, "12");
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QVERIFY(window->network_parameter_window->isEnabled());
    QVERIFY(window->ListView2->isEnabled());
    QVERIFY(dialog.form3_password->text().isEmpty());
    QVERIFY(!window->password_check_network);
}

// check_network_parameter returns true when some box is empty: true on a fresh window, false once
// all fourteen boxes hold text.
void NetworkParametersTest::blankCheck()
{
    Window window;
    QVERIFY(window->network_block().check_network_parameter());
    fill_boxes(*window, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "502", " ");
    // A blank is not empty.
    QVERIFY(!window->network_block().check_network_parameter());
    // Empties one box at a time and restores it, so each box on its own must make the check find a
    // blank.
    for (const char* name : {"ip_address_byte_1", "ip_address_byte_4", "subnet_mask_byte_2", "default_gateway_byte_4",
                             "server_port", "hostname"}) {
        TextBox* box = window->findChild<TextBox*>(name);
        const QString kept = box->text();
        box->setText("");
        QVERIFY2(window->network_block().check_network_parameter(), name);
        box->setText(kept);
    }
    // The check itself raises no warning; the "Blank not allowed" warning comes from the update
    // path.
    QVERIFY(window.warnings.isEmpty());
}

// Rows give the code, the device family, the port and the name typed, and the exact frame the
// write must build.
void NetworkParametersTest::writeFrame_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("secondFamily");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");

    // The twelve address bytes the frame must carry right after its 13-byte head, in the order
    // fill_boxes fills the boxes in writeFrame.
    const QByteArray octets("\x0A\x01\x02\x4D\xFF\xFF\xFF\x00\x0A\x01\x02\x01", 12);
    // Builds a frame as head, 12 address bytes, two zero bytes, port high byte then low byte, then
    // the name padded with zeros to its field size: 13+12+2+2+16 = 45 bytes for the first family,
    // 13+12+2+2+8 = 37 for the second.
    auto frame = [&](QByteArray head, quint8 portHigh, quint8 portLow, QByteArray name, int fieldBytes) {
        QByteArray bytes = head + octets + QByteArray(2, '\0');
        bytes.append(char(portHigh)).append(char(portLow));
        name.resize(fieldBytes, '\0');
        return bytes + name;
    };
    // The four heads differ by code and family; the second family's frames use the 8-byte name
    // field.
    const QByteArray first40("\x00\x00\x00\x00\x00\x27\x01\x10\x00\x50\x00\x10\x20", 13);
    const QByteArray second200("\x00\x00\x00\x00\x00\x1F\x01\x10\x18\xD4\x00\x0C\x18", 13);
    const QByteArray second120("\x00\x00\x00\x00\x00\x1F\x01\x10\x00\x86\x00\x0C\x18", 13);
    const QByteArray first180("\x00\x00\x00\x00\x00\x27\x01\x10\x00\xAA\x00\x10\x20", 13);

    // Port 502 is 1*256 + 246, so its bytes are 1 then 246.
    QTest::newRow("first family, port 502") << 40 << false << "502" << "GATEWAY1"
                                            << frame(first40, 1, 246, "GATEWAY1", 16);
    // 65535 is 255*256 + 255, the largest port the box accepts.
    QTest::newRow("second family, code 200, port 65535")
        << 200 << true << "65535" << "GW" << frame(second200, 255, 255, "GW", 8);
    QTest::newRow("port 0") << 120 << true << "0" << "A" << frame(second120, 0, 0, "A", 8);
    // The name is the two characters backslash and zero; the frame expects an empty name, so that
    // pair ends the name where it stands.
    QTest::newRow("name of a written \\0 only") << 40 << false << "502" << "\\0" << frame(first40, 1, 246, "", 16);
    // Only "ab" reaches the frame: everything from the backslash-zero pair on is dropped and the
    // field is zero-filled.
    QTest::newRow("name cut at \\0") << 180 << false << "502" << "ab\\0cd" << frame(first180, 1, 246, "ab", 16);
    // A character that does not fit in one byte is expected to be written as 'A', while the
    // following 'Z' is kept.
    QTest::newRow("character above 255") << 40 << false << "502" << QString(QChar(0x141)) + "Z"
                                         << frame(first40, 1, 246, "AZ", 16);
}

// Builds the frame with no link open: the frame is still checked byte by byte, the 4x address is
// moved to the code's block start, and the failed send must report and clear the pending write.
void NetworkParametersTest::writeFrame()
{
    QFETCH(int, code);
    QFETCH(bool, secondFamily);
    QFETCH(QString, port);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    Window window(code);
    fill_boxes(*window, {10, 1, 2, 77, 255, 255, 255, 0, 10, 1, 2, 1}, port, name);
    window->device_search().set_second_family(secondFamily);
    // Set beforehand so the last check can see the failed send clear it.
    window->network_block().set_network_write_pending(true);
    // No link: the frame is built, its first byte is refused.
    window->network_block().write_network_parameter();
    // Only as many bytes as the expected frame holds are compared, so the test does not depend on
    // the buffer's full size.
    QCOMPARE(frame_bytes(*window, int(expected.size())), expected);
    QCOMPARE(window->address_4x, int16_t(NetworkBlock::network_block_start(code)));
    QVERIFY(window->holding_request);
    QCOMPARE(window->error_in_scan->text(), QString("ERROR IN TRANSMISSION"));
    QVERIFY(!window->error_in_scan->isHidden());
    QVERIFY(!window->network_block().network_write_pending());
}

// Writes a long name then a short one; the second frame's 16-byte name field, starting at byte
// 13+12+2+2 = 29, must hold "XYZ" and zeros only, with no bytes of the first name left behind.
void NetworkParametersTest::shorterNameAfterLongerOne()
{
    Window window(40);
    fill_boxes(*window, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "502", "ABCDEFGH");
    window->network_block().write_network_parameter();
    window->hostname->setText("XYZ");
    window->network_block().write_network_parameter();
    QByteArray field("XYZ");
    field.resize(16, '\0');
    QCOMPARE(frame_bytes(*window, 45).mid(29), field);
}

// Only 0 and exactly 1.0 are treated as protection states; 0.5 and 2 stand for any other reply.
void NetworkParametersTest::protectionValue_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("0: password asked") << 0.0;
    QTest::newRow("1.0: write, but no link") << 1.0;
    QTest::newRow("0.5: neither") << 0.5;
    QTest::newRow("2: neither") << 2.0;
}

// Disables the page's widgets first so the test can see which replies enable them again; every
// reply must clear the three pending flags.
void NetworkParametersTest::protectionValue()
{
    QFETCH(double, value);
    Window window(40);
    fill_boxes(*window, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "502", "GW");
    window->network_parameter_window->setEnabled(false);
    window->ListView2->setEnabled(false);
    window->update->setEnabled(false);
    window->network_block().set_protection_check_pending(true);
    window->network_block().protection_check_reply(value);
    QVERIFY(!window->network_block().protection_check_pending());
    QVERIFY(!window->network_block().restart_search_pending());
    QVERIFY(!window->network_block().network_write_pending());
    // 0 asks for the password: Form3 opens and the page stays disabled while it is up.
    if (value == 0.0) {
        QVERIFY(window->Form3 && window->Form3->isVisible());
        QVERIFY(!window->network_parameter_window->isEnabled());
        return;
    }
    // Every other reply frees the page and shows a status in error_in_scan.
    QVERIFY(!window->Form3 || !window->Form3->isVisible());
    QVERIFY(window->network_parameter_window->isEnabled());
    QVERIFY(window->ListView2->isEnabled());
    QVERIFY(!window->error_in_scan->isHidden());
    // 1.0 goes on to the write, which fails for want of a link; any other value is reported as
    // unknown and UPDATE is enabled again.
    if (value == 1.0) {
        QCOMPARE(window->error_in_scan->text(), QString("ERROR IN TRANSMISSION"));
    } else {
        QCOMPARE(window->error_in_scan->text(), QString("UNKNOWN PROTECTION STATE"));
        QVERIFY(window->update->isEnabled());
    }
}

// 16 is the Modbus write-multiple-registers function, an acceptance; 0x90 is that function with
// the exception bit set, a refusal.
void NetworkParametersTest::passwordAnswer_data()
{
    QTest::addColumn<int>("function");
    QTest::newRow("accepted, but no link for the write") << 16;
    QTest::newRow("refused") << 0x90;
}

// An accepted password goes straight to the network write, which fails with no link and frees the
// page; a refusal opens Form4 and keeps the page disabled.
void NetworkParametersTest::passwordAnswer()
{
    QFETCH(int, function);
    Window window(100);
    fill_boxes(*window, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "502", "GW");
    window->network_parameter_window->setEnabled(false);
    window->password_check_network = true;
    window->network_block().password_reply(uint8_t(function));
    QVERIFY(!window->password_check_network);
    QVERIFY(!window->network_block().restart_search_pending());
    if (function == 16) {
        QVERIFY(window->network_parameter_window->isEnabled());
        QCOMPARE(window->error_in_scan->text(), QString("ERROR IN TRANSMISSION"));
    } else {
        QVERIFY(window->Form4 && window->Form4->isVisible());
        QVERIFY(!window->network_parameter_window->isEnabled());
    }
}

// Only a 12-byte function-16 reply whose start address equals the code's block start ends the
// write; each other row differs from such an echo in one point.
void NetworkParametersTest::writeEcho_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closes");
    QTest::newRow("echo of 80") << 40 << QByteArray("\0\0\0\0\0\x06\x01\x10\x00\x50\x00\x10", 12) << true;
    QTest::newRow("echo of 6356") << 220 << QByteArray("\0\0\0\0\0\x06\x01\x10\x18\xD4\x00\x0C", 12) << true;
    // Byte 9 matches the block start's low byte, but the function is a read, so the write stays
    // pending.
    QTest::newRow("read reply with the same byte 9")
        << 40 << QByteArray("\0\0\0\0\0\x07\x01\x03\x04\x50\x00\x00\x00", 13) << false;
    // Same low byte as code 200's block start but another high byte: the whole address is
    // compared, not byte 9 alone.
    QTest::newRow("echo of another register, same low byte")
        << 200 << QByteArray("\0\0\0\0\0\x06\x01\x10\x00\xD4\x00\x0C", 12) << false;
    QTest::newRow("exception") << 40 << QByteArray("\0\0\0\0\0\x03\x01\x90\x02", 9) << false;
    // Ten bytes stop before the register count, so the reply is ignored.
    QTest::newRow("cut short") << 40 << QByteArray("\0\0\0\0\0\x06\x01\x10\x00\x50", 10) << false;
}

// Marks a write pending on an open link and feeds the reply; a closing echo must clear both,
// anything else must leave both set.
void NetworkParametersTest::writeEcho()
{
    QFETCH(int, code);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    Window window(code);
    window->network_block().set_network_write_pending(true);
    window->connection_established = true;
    window->network_block().network_write_echo(reply);
    QCOMPARE(window->network_block().network_write_pending(), !closes);
    QCOMPARE(window->connection_established, !closes);
}

QTEST_MAIN(NetworkParametersTest)
#include "test_network_parameters.moc"
