#include <QtTest>
#include <cmath>
#include <stdexcept>

#include "meter_link/main_window.h"

static QByteArray bytes4(int a, int b, int c, int d)
{
    QByteArray bytes;
    for (int v : {a, b, c, d})
        bytes.append(char(v));
    return bytes;
}

class ConversionsTest : public QObject {
    Q_OBJECT
private slots:
    void floatBytesToDouble_data();
    void floatBytesToDouble();
    void integerBytes_data();
    void integerBytes();
    void doubleToFloatBytes_data();
    void doubleToFloatBytes();
    void doubleToFloatBytesOverflowKeepsBytes();
    void longToBytes_data();
    void longToBytes();
    void longToBytesRefusesNegative();
    void divisionShift();
};

void ConversionsTest::floatBytesToDouble_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("expected");
    auto b = bytes4;
    QTest::newRow("zero") << b(0, 0, 0, 0) << 0.0;
    QTest::newRow("minus zero") << b(0x80, 0, 0, 0) << 0.0;
    QTest::newRow("one") << b(0x3F, 0x80, 0, 0) << 1.0;
    QTest::newRow("49.98 exactly") << b(0x42, 0x47, 0xEB, 0x85) << 49.98;
    QTest::newRow("0.1 exactly") << b(0x3D, 0xCC, 0xCC, 0xCD) << 0.1;
    QTest::newRow("230") << b(0x43, 0x66, 0, 0) << 230.0;
    QTest::newRow("smallest subnormal") << b(0, 0, 0, 1) << 1.401298e-45;
    QTest::newRow("largest finite") << b(0x7F, 0x7F, 0xFF, 0xFF) << 3.402823e+38;
    QTest::newRow("exponent text") << b(0x4B, 0x80, 0, 0) << 1.677722e+07;
    QTest::newRow("small exponent") << b(0x38, 0xD1, 0xB7, 0x17) << 1e-04;
    QTest::newRow("infinity") << b(0x7F, 0x80, 0, 0) << 9999999999.0;
    QTest::newRow("minus infinity") << b(0xFF, 0x80, 0, 0) << 9999999999.0;
    QTest::newRow("NaN") << b(0x7F, 0xC0, 0, 0) << 9999999999.0;
}

void ConversionsTest::floatBytesToDouble()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, expected);
    const double value = MainWindow::IEEE32toDouble(uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]),
                                                    uint8_t(bytes[3]));
    QCOMPARE(value, expected);
}

void ConversionsTest::integerBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    auto b = bytes4;
    QTest::newRow("minus two") << b(0xFF, 0xFF, 0xFF, 0xFE) << -2;
    QTest::newRow("most negative") << b(0x80, 0, 0, 0) << int(-2147483647 - 1);
    QTest::newRow("256") << b(0, 0, 1, 0) << 256;
    QTest::newRow("largest") << b(0x7F, 0xFF, 0xFF, 0xFF) << 2147483647;
}

void ConversionsTest::integerBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(MainWindow::Longtostring(uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]), uint8_t(bytes[3])),
             expected);
}

void ConversionsTest::doubleToFloatBytes_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");
    auto b = bytes4;
    QTest::newRow("1.0") << 1.0 << b(0x3F, 0x80, 0, 0);
    QTest::newRow("230.0") << 230.0 << b(0x43, 0x66, 0, 0);
    QTest::newRow("0.1") << 0.1 << b(0x3D, 0xCC, 0xCC, 0xCD);
    QTest::newRow("-1.5") << -1.5 << b(0xBF, 0xC0, 0, 0);
    QTest::newRow("largest float") << 3.4028234663852886e38 << b(0x7F, 0x7F, 0xFF, 0xFF);
}

void ConversionsTest::doubleToFloatBytes()
{
    QFETCH(double, value);
    QFETCH(QByteArray, expected);
    MainWindow window;
    window.DoubleToIEEE32(value);
    QCOMPARE(bytes4(window.I1, window.I2, window.I3, window.I4), expected);
}

void ConversionsTest::doubleToFloatBytesOverflowKeepsBytes()
{
    MainWindow window;
    window.DoubleToIEEE32(1.0);
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, window.DoubleToIEEE32(1e39));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, window.DoubleToIEEE32(-1e39));
    QCOMPARE(window.I1, uint8_t(0x3F));
    QCOMPARE(window.I2, uint8_t(0x80));
}

void ConversionsTest::longToBytes_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    auto b = bytes4;
    QTest::newRow("65536") << 65536 << b(0, 1, 0, 0);
    QTest::newRow("99999999") << 99999999 << b(0x05, 0xF5, 0xE0, 0xFF);
    QTest::newRow("largest") << 2147483647 << b(0x7F, 0xFF, 0xFF, 0xFF);
    QTest::newRow("zero") << 0 << b(0, 0, 0, 0);
}

void ConversionsTest::longToBytes()
{
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    MainWindow window;
    window.longTobyte(value);
    QCOMPARE(bytes4(window.I1, window.I2, window.I3, window.I4), expected);
}

void ConversionsTest::longToBytesRefusesNegative()
{
    MainWindow window;
    window.longTobyte(0x01020304);
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, window.longTobyte(-1));
    QCOMPARE(bytes4(window.I1, window.I2, window.I3, window.I4),
             bytes4(1, 2, 3, 4));
}

void ConversionsTest::divisionShift()
{
    QCOMPARE(MainWindow::rshft(0x1700, 8), uint8_t(0x17));
    QCOMPARE(MainWindow::rshft(0x7F00, 8), uint8_t(0x7F));
    QCOMPARE(MainWindow::rshft(-1, 8), uint8_t(0));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, MainWindow::rshft(-256, 8));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, MainWindow::rshft(0x1700, 31));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, MainWindow::rshft(0x1700, 4));
    QCOMPARE(MainWindow::rshft_l(0x05000000, 24), uint8_t(5));
}

QTEST_MAIN(ConversionsTest)
#include "test_conversions.moc"
