// Whether a frame's length field agrees with its function and byte count.
#include <QtTest>

#include "modbus/modbus_frames.h"

namespace {
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// `frame` with its length field raised by `extra`.
QByteArray announcing_more(QByteArray frame, int extra)
{
    // Bytes 4 and 5 hold the big-endian length field: for the read frame, length 0x0007 with extra
    // 5 becomes 12, written back as 00 0c, and extra -1 gives 6.
    const int length = ((uint8_t(frame[4]) << 8) | uint8_t(frame[5])) + extra;
    frame[4] = char(length >> 8);
    frame[5] = char(length & 0xFF);
    return frame;
}
}  // namespace

class ModbusFramesTest : public QObject {
    Q_OBJECT
private slots:
    void frameAgreesWithItself_data();
    void frameAgreesWithItself();
};

// Each row added here runs frameAgreesWithItself once, which reads the row's frame and expected
// flag through QFETCH.
void ModbusFramesTest::frameAgreesWithItself_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("agrees");
    // The length 7 counts unit id, function, byte count and four data bytes: 1 + 1 + 1 + 4.
    const QByteArray read = hex("000100000007 01 04 04 3fc00000");
    const QByteArray holding = hex("000100000007 01 03 04 3fc00000");
    // The echo's length 6 counts unit id, function, and two bytes each for start register and
    // quantity.
    const QByteArray echo = hex("000100000006 01 10 000c 0002");
    const QByteArray single = hex("000100000006 01 06 000c 0001");
    const QByteArray exception = hex("000100000003 01 84 02");
    QTest::newRow("read answer") << read << true;
    QTest::newRow("holding read answer") << holding << true;
    QTest::newRow("write echo") << echo << true;
    QTest::newRow("single write echo") << single << true;
    QTest::newRow("exception") << exception << true;
    QTest::newRow("exception to a write") << hex("000100000003 01 90 03") << true;
    QTest::newRow("read answer of no register") << hex("000100000003 01 04 00") << true;
    // Every well-formed frame above must be refused once its length is raised by 1, 2 or 5.
    for (int extra : {1, 2, 5}) {
        QTest::addRow("read answer, %d too long", extra) << announcing_more(read, extra) << false;
        QTest::addRow("holding read answer, %d too long", extra) << announcing_more(holding, extra) << false;
        QTest::addRow("write echo, %d too long", extra) << announcing_more(echo, extra) << false;
        QTest::addRow("single write echo, %d too long", extra) << announcing_more(single, extra) << false;
        QTest::addRow("exception, %d too long", extra) << announcing_more(exception, extra) << false;
    }
    QTest::newRow("read answer a byte short") << announcing_more(read, -1) << false;
    QTest::newRow("write echo a byte short") << announcing_more(echo, -1) << false;
    QTest::newRow("exception without its code") << hex("000100000002 01 84") << false;
    QTest::newRow("read answer without its byte count") << hex("000100000002 01 04") << false;
    // Only the head has come: the length and byte count already disagree,
    // or cannot disagree yet.
    QTest::newRow("head of a read answer too long") << announcing_more(read, 3).left(9) << false;
    // The same nine bytes with length 7 agree with byte count 4.
    QTest::newRow("head of a read answer") << read.left(9) << true;
    QTest::newRow("header and function of a read answer") << read.left(8) << true;
    // Seven bytes are the header alone: with no function byte, nothing can be checked yet.
    QTest::newRow("header only") << read.left(7) << true;
    // A function the tool never asks says nothing of its length.
    QTest::newRow("function 65") << hex("000100000002 01 41") << true;
}

void ModbusFramesTest::frameAgreesWithItself()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, agrees);
    QCOMPARE(modbus::frame_agrees_with_itself(frame), agrees);
}

QTEST_MAIN(ModbusFramesTest)
#include "test_modbus_frames.moc"
