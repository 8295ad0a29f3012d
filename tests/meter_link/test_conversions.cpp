/*
 * Tests the meter link's conversions between register bytes and numbers, with the four bytes
 * always passed most significant first. Float registers are checked against old_formula as a
 * reference, compared bit for bit with same_number. The reference covers
 * MainWindow::IEEE32toDouble and read_float_register, both the form that returns a float_reading
 * and the form that rewrites a caller's string. The checks run over fixed tables, over every
 * exponent with chosen mantissas, and over random patterns. The writing conversions run on a
 * MainWindow, which leaves its result in I1 to I4. An out-of-range input must throw
 * std::overflow_error and leave those bytes as they were.
 */
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "meter_link/float_reading.h"
#include "meter_link/main_window.h"

// Each int is appended as a char, so only its low eight bits count, and a comes first as the most
// significant byte.
static QByteArray bytes4(int a, int b, int c, int d)
{
    QByteArray bytes;
    for (int v : {a, b, c, d})
        bytes.append(char(v));
    return bytes;
}

// How a float register became a cell's text before it was formatted once:
// printed with seven significant digits, read back, printed with fifteen.
struct old_reading {
    double value;
    QString text;
};

static old_reading old_formula(uint32_t bits)
{
    // memcpy reinterprets the four bytes as a float without a cast between pointer types.
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs of either sign skip the printing and come out as 9999999999. Its text
    // with fifteen digits is "9999999999".
    double number = 9999999999.0;
    if (std::isfinite(value)) {
        char text[32];
        // Worked case, 16777216.0f: %.7g prints "1.677722e+07", strtod reads 16777220.0, and 'g'
        // with 15 digits writes "16777220".
        std::snprintf(text, sizeof text, "%.7g", double(value));
        number = std::strtod(text, nullptr);
    }
    return {number, QString::number(number, 'g', 15)};
}

static float_reading new_reading(uint32_t bits)
{
    // Shifts split the pattern into bytes, high byte first, matching the order IEEE32toDouble
    // takes.
    return read_float_register(uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits));
}

// Equal to the bit, so that -0 and 0 differ.
static bool same_number(double a, double b)
{
    // Unlike ==, this also finds two NaNs with the same bits equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

static uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// QtTest runs each slot once per row of the table filled by its _data slot of the same name.
class ConversionsTest : public QObject {
    Q_OBJECT
private slots:
    void floatBytesToDouble_data();
    void floatBytesToDouble();
    void floatTextAsBefore_data();
    void floatTextAsBefore();
    void floatTextAsBeforeAcrossTheRange();
    void floatTextWrittenOverAsBefore_data();
    void floatTextWrittenOverAsBefore();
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
    // -0 maps to the same expected 0.0 as +0; the bit-exact sign check is in floatTextAsBefore.
    QTest::newRow("minus zero") << b(0x80, 0, 0, 0) << 0.0;
    QTest::newRow("one") << b(0x3F, 0x80, 0, 0) << 1.0;
    QTest::newRow("49.98 exactly") << b(0x42, 0x47, 0xEB, 0x85) << 49.98;
    QTest::newRow("0.1 exactly") << b(0x3D, 0xCC, 0xCC, 0xCD) << 0.1;
    QTest::newRow("230") << b(0x43, 0x66, 0, 0) << 230.0;
    QTest::newRow("smallest subnormal") << b(0, 0, 0, 1) << 1.401298e-45;
    QTest::newRow("largest finite") << b(0x7F, 0x7F, 0xFF, 0xFF) << 3.402823e+38;
    QTest::newRow("exponent text") << b(0x4B, 0x80, 0, 0) << 1.677722e+07;
    QTest::newRow("small exponent") << b(0x38, 0xD1, 0xB7, 0x17) << 1e-04;
    // Each non-finite pattern expects the 9999999999 value that old_formula gives.
    QTest::newRow("infinity") << b(0x7F, 0x80, 0, 0) << 9999999999.0;
    QTest::newRow("minus infinity") << b(0xFF, 0x80, 0, 0) << 9999999999.0;
    QTest::newRow("NaN") << b(0x7F, 0xC0, 0, 0) << 9999999999.0;
}

void ConversionsTest::floatBytesToDouble()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, expected);
    // Each char goes through uint8_t so bytes of 0x80 and above arrive as 128 to 255 rather than
    // as negative values.
    const double value = MainWindow::IEEE32toDouble(uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]),
                                                    uint8_t(bytes[3]));
    QCOMPARE(value, expected);
}

void ConversionsTest::floatTextAsBefore_data()
{
    QTest::addColumn<uint>("bits");
    QTest::addColumn<QString>("text");
    // Rows are given as float values and stored as their bit patterns, so the table needs no
    // hand-written hex for finite numbers.
    const auto row = [](const char* name, float value, const char* text) {
        QTest::newRow(name) << uint(bits_of(value)) << QString::fromLatin1(text);
    };
    row("zero", 0.0f, "0");
    row("minus zero", -0.0f, "0");
    row("49.98", 49.98f, "49.98");
    row("0.1", 0.1f, "0.1");
    row("-0.5", -0.5f, "-0.5");
    row("229.2057", 229.2057f, "229.2057");
    row("smallest subnormal", std::numeric_limits<float>::denorm_min(), "1.401298e-45");
    row("largest subnormal", std::nextafter(std::numeric_limits<float>::min(), 0.0f), "1.175494e-38");
    row("smallest normal", std::numeric_limits<float>::min(), "1.175494e-38");
    row("largest finite", std::numeric_limits<float>::max(), "3.402823e+38");
    row("lowest finite", std::numeric_limits<float>::lowest(), "-3.402823e+38");
    row("plain below 1e-04 limit", 0.0001f, "0.0001");
    row("exponent below 1e-04", 0.00009999f, "9.999e-05");
    row("rounds up to the next power", 9999999.5f, "10000000");
    row("seven digits, zeros after", 16777216.0f, "16777220");
    // %.7g rounds the float's exact binary value, so an exact half falls to the even seventh
    // digit. 10000005 keeps the 0, and 10000015 rounds its 1 up to 2.
    row("tie to even, down", 10000005.0f, "10000000");
    row("tie to even, up", 10000015.0f, "10000020");
    row("half tie to even, up", 1234567.5f, "1234568");
    row("half tie to even, down", 1234568.5f, "1234568");
    row("quarter tie to even, down", 123456.25f, "123456.2");
    row("quarter tie to even, up", 123456.75f, "123456.8");
    row("largest plain", 999999900000000.0f, "999999900000000");
    row("smallest with exponent", 1e15f, "1e+15");
    row("1e+20", 1e20f, "1e+20");
    row("exponent with digits", 1.5e20f, "1.5e+20");
    row("nearly one", 0.99999994f, "0.9999999");
    row("one", 1.0f, "1");
    // NaNs and infinities are added by raw bits, since the table needs fixed patterns for them,
    // including a NaN with every bit set.
    QTest::newRow("infinity") << uint(0x7F800000) << QStringLiteral("9999999999");
    QTest::newRow("minus infinity") << uint(0xFF800000) << QStringLiteral("9999999999");
    QTest::newRow("NaN") << uint(0x7FC00000) << QStringLiteral("9999999999");
    QTest::newRow("negative NaN") << uint(0xFFFFFFFF) << QStringLiteral("9999999999");
}

// The text is what the cells and the log showed before, to the byte, and the
// number is the same double.
void ConversionsTest::floatTextAsBefore()
{
    QFETCH(uint, bits);
    QFETCH(QString, text);
    const old_reading before = old_formula(bits);
    const float_reading now = new_reading(bits);
    QCOMPARE(before.text, text);
    QCOMPARE(now.text, before.text);
    // On failure the message prints the new value with 17 significant digits, enough to tell apart
    // any two doubles.
    QVERIFY2(same_number(now.value, before.value), qPrintable(QString::number(now.value, 'g', 17)));
    const double value = MainWindow::IEEE32toDouble(uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8),
                                                    uint8_t(bits));
    QVERIFY(same_number(value, before.value));
}

// Every exponent of the float, both signs, with mantissas at the ends and
// spread in between; and random bit patterns.
void ConversionsTest::floatTextAsBeforeAcrossTheRange()
{
    std::vector<uint32_t> patterns;
    // 2 signs × 256 exponents × 9 mantissas gives 4608 patterns. Exponent 255 brings in the
    // infinities and NaNs, and 0x3FFFFF against 0x400000 flips the top mantissa bit.
    for (uint32_t sign : {0u, 0x80000000u})
        for (uint32_t exponent = 0; exponent < 256; ++exponent)
            for (uint32_t mantissa : {0u, 1u, 2u, 0x3FFFFFu, 0x400000u, 0x7FFFFEu, 0x7FFFFFu, 0x123456u, 0x6B8E5Du})
                patterns.push_back(sign | (exponent << 23) | mantissa);
    // A fixed seed makes the 200000 random patterns the same on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240305);
    for (int i = 0; i < 200000; ++i)
        patterns.push_back(uint32_t(random()));
    for (uint32_t bits : patterns) {
        const old_reading before = old_formula(bits);
        const float_reading now = new_reading(bits);
        // QFAIL stops at the first mismatch and names the pattern as eight zero-padded hex digits,
        // followed by the new text and the reference text.
        if (now.text != before.text || !same_number(now.value, before.value))
            QFAIL(qPrintable(QStringLiteral("bits %1: %2 was %3").arg(bits, 8, 16, QLatin1Char('0')).arg(now.text,
                                                                                                          before.text)));
    }
}

// The edges of the conversion: zeros, subnormals, each power of ten a float
// reaches and the floats beside it, the values just below a power of ten that
// round up to it (9.9999995e+N carries a digit), the largest and smallest
// floats, and the patterns of infinities and NaN.
void ConversionsTest::floatTextWrittenOverAsBefore_data()
{
    QTest::addColumn<uint>("bits");
    const auto row = [](const QByteArray& name, uint32_t bits) {
        QTest::newRow(name.constData()) << uint(bits);
    };
    // "next down" steps toward zero, so for the negative powers it is the neighbour of smaller
    // magnitude, not the lower value.
    const auto with_neighbours = [&](const QByteArray& name, float value) {
        row(name, bits_of(value));
        row(name + " next down", bits_of(std::nextafter(value, 0.0f)));
        row(name + " next up", bits_of(std::nextafter(value, std::numeric_limits<float>::infinity())));
    };
    row("zero", 0x00000000);
    row("minus zero", 0x80000000);
    row("smallest subnormal", 0x00000001);
    row("minus smallest subnormal", 0x80000001);
    row("a subnormal", 0x00123456);
    row("largest subnormal", 0x007FFFFF);
    row("smallest normal", 0x00800000);
    row("largest finite", 0x7F7FFFFF);
    row("lowest finite", 0xFF7FFFFF);
    row("infinity", 0x7F800000);
    row("minus infinity", 0xFF800000);
    row("signalling NaN", 0x7F800001);
    row("quiet NaN", 0x7FC00000);
    row("NaN, all bits", 0x7FFFFFFF);
    row("minus NaN", 0xFF800001);
    row("minus NaN, all bits", 0xFFFFFFFF);
    // Each of the 84 exponents adds nine rows: the power, its negative and the carry value, each
    // with two neighbours. The fixed patterns add 16 more.
    for (int exponent = -45; exponent <= 38; ++exponent) {
        const QByteArray power = "1e" + QByteArray::number(exponent);
        with_neighbours(power, std::strtof(power.constData(), nullptr));
        with_neighbours("-" + power, -std::strtof(power.constData(), nullptr));
        const QByteArray carry = "9.9999995e" + QByteArray::number(exponent - 1);
        with_neighbours(carry, std::strtof(carry.constData(), nullptr));
    }
}

// The text written over an earlier one, longer or shorter, in the same string
// (as the window keeps it), is what the cells and the log showed before, and
// so is the number; a copy of the earlier text taken before keeps it.
void ConversionsTest::floatTextWrittenOverAsBefore()
{
    QFETCH(uint, bits);
    const old_reading before = old_formula(bits);
    // The three earlier texts differ in length: a negative value written with an exponent, a
    // single "0" and a plain decimal. Each new text therefore overwrites a longer, a shorter and a
    // middle one.
    for (const uint32_t earlier : {bits_of(-1.234567e-38f), bits_of(0.0f), bits_of(229.2057f)}) {
        QString text;
        read_float_register(uint8_t(earlier >> 24), uint8_t(earlier >> 16), uint8_t(earlier >> 8),
                            uint8_t(earlier), text);
        const QString copy = text;
        const double value =
            read_float_register(uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits), text);
        QCOMPARE(text, before.text);
        QVERIFY2(same_number(value, before.value), qPrintable(QString::number(value, 'g', 17)));
        QCOMPARE(copy, old_formula(earlier).text);
        // The log takes the number for the text: the text reads back as it.
        QVERIFY(same_number(text.toDouble() + 0.0, value + 0.0));
    }
}

void ConversionsTest::integerBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    auto b = bytes4;
    QTest::newRow("minus two") << b(0xFF, 0xFF, 0xFF, 0xFE) << -2;
    // 2147483648 is not an int literal, so the most negative int is built as -2147483647 - 1.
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
    // The double is exactly the largest finite float, so no rounding happens before the bytes are
    // compared.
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
    // Converting 1.0 first gives known bytes, 3F 80 00 00, for the failing calls to leave alone.
    window.DoubleToIEEE32(1.0);
    // 1e39 is beyond the largest float of about 3.4e38, in either sign.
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
    // 99999999 is 100000000 − 1, and 100000000 is 0x05F5E100, so the bytes are 05 F5 E0 FF.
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
    // 0x01020304 puts a distinct value in each of I1 to I4, so any byte the failed call touched
    // would show.
    window.longTobyte(0x01020304);
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, window.longTobyte(-1));
    QCOMPARE(bytes4(window.I1, window.I2, window.I3, window.I4),
             bytes4(1, 2, 3, 4));
}

void ConversionsTest::divisionShift()
{
    QCOMPARE(MainWindow::rshft(0x1700, 8), uint8_t(0x17));
    QCOMPARE(MainWindow::rshft(0x7F00, 8), uint8_t(0x7F));
    // -1 gives 0 but -256 throws, as integer division by 256 toward zero would give 0 and -1.
    QCOMPARE(MainWindow::rshft(-1, 8), uint8_t(0));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, MainWindow::rshft(-256, 8));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, MainWindow::rshft(0x1700, 31));
    // 0x1700 shifted by 4 is 0x170, or 368, which does not fit in a byte. A shift of 31 is refused
    // even though its quotient would be 0.
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, MainWindow::rshft(0x1700, 4));
    QCOMPARE(MainWindow::rshft_l(0x05000000, 24), uint8_t(5));
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ConversionsTest)
#include "test_conversions.moc"
