#pragma once
// A 32-bit float register as the tool reads it: rounded to seven significant
// digits, as the meter's own display rounds, and the text the lists and the log
// show for it (the shortest form of that number, with an exponent from 1e+15
// on and below 1e-04). Infinities and NaN read as 9999999999.
#include <QString>
#include <cstdint>

struct float_reading {
    double value;
    QString text;
};

// The register's four bytes, most significant first, as on the wire.
float_reading read_float_register(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4);
// The same with the text written over `text`, whose buffer is reused when it
// is its own and large enough: a value read makes no new string. Returns the
// value.
double read_float_register(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4, QString& text);

// A value as the lists show it.
QString value_cell_text(double value);
