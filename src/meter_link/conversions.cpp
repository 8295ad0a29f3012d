// Register bytes to numbers and numbers to register bytes. The first byte is
// always the most significant one, as on the wire.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "meter_link/float_reading.h"
#include "meter_link/main_window.h"

namespace {
uint32_t pattern(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4)
{
    return (uint32_t(x1) << 24) | (uint32_t(x2) << 16) | (uint32_t(x3) << 8) | uint32_t(x4);
}
}  // namespace

double MainWindow::IEEE32toDouble(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4)
{
    // Through seven significant digits, as the meter's own display rounds:
    // the float nearest 0.1 gives exactly 0.1.
    return read_float_register(x1, x2, x3, x4).value;
}

int32_t MainWindow::Longtostring(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4)
{
    return int32_t(pattern(x1, x2, x3, x4));
}

void MainWindow::DoubleToIEEE32(double dValue)
{
    if (std::isnan(dValue) || std::fabs(dValue) > double(FLT_MAX))
        throw std::overflow_error("value out of the range of a 32-bit float");
    const float value = float(dValue);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    I1 = uint8_t(bits >> 24);
    I2 = uint8_t(bits >> 16);
    I3 = uint8_t(bits >> 8);
    I4 = uint8_t(bits);
}

void MainWindow::longTobyte(int32_t dValue)
{
    // Each byte is computed before any is stored, so a failure leaves I1..I4 as they were.
    const uint8_t b1 = rshft_l(int32_t(uint32_t(dValue) & 0xFF000000u), 24);
    const uint8_t b2 = rshft_l(dValue & 0x00FF0000, 16);
    const uint8_t b3 = rshft_l(dValue & 0x0000FF00, 8);
    I1 = b1;
    I2 = b2;
    I3 = b3;
    I4 = uint8_t(dValue & 0xFF);
}

uint8_t MainWindow::rshft(int16_t num, uint8_t shifts)
{
    return rshft_l(num, shifts);
}

uint8_t MainWindow::rshft_l(int32_t num, uint8_t shifts)
{
    // A division, not a shift: a negative number never gives its high bits.
    if (shifts >= 31)
        throw std::overflow_error("shift count out of range");
    const int64_t quotient = int64_t(num) / (int64_t(1) << shifts);
    if (quotient < 0 || quotient > 255)
        throw std::overflow_error("quotient out of the range of a byte");
    return uint8_t(quotient);
}
