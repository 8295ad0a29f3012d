// The digits are worked out once, and both the number and its text are made
// from them: no text is printed to be parsed back and printed again.
#include "meter_link/float_reading.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
constexpr double kNotANumberValue = 9999999999.0;
constexpr int kSignificantDigits = 7;
// The value's text has an exponent from this decimal exponent on.
constexpr int kLargestPlainExponent = 14;
constexpr int kSmallestPlainExponent = -4;

// Powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// A finite float rounded to seven significant digits: d.dddddd x 10^exponent.
struct seven_digits {
    bool negative = false;
    uint32_t digits = 0;  // the seven digits as one number; 0 for zero
    int exponent = 0;
    char scientific[32];  // the same, as "-d.dddddde+XX" (when length > 0)
    size_t length = 0;
};

float float_of(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4)
{
    const uint32_t bits = (uint32_t(x1) << 24) | (uint32_t(x2) << 16) | (uint32_t(x3) << 8) | uint32_t(x4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The digits by scaling the value into [1e6, 1e7) with one exactly rounded
// operation: right whenever the scaled value is not within a rounding error
// of a tie (false then, and for values whose scale is no exact double).
bool round_by_scaling(float value, seven_digits& d)
{
    const double magnitude = std::fabs(double(value));
    if (magnitude == 0)
        return false;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int binary_exponent = int((bits >> 23) & 0xFF) - 127;  // value in [2^e, 2^(e+1))
    // floor(log10(value)) is this or one more. floor(e * log10(2)) in integers:
    // exact for every exponent a float has.
    int exponent = (binary_exponent * 1233) >> 12;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int scale = kSignificantDigits - 1 - exponent;
        if (std::abs(scale) > kLargestExactPower)
            return false;
        const double scaled =
            scale >= 0 ? magnitude * kExactPowersOfTen[scale] : magnitude / kExactPowersOfTen[-scale];
        if (scaled >= 1e7) {
            ++exponent;
            continue;
        }
        if (scaled < 1e6)
            return false;
        // The scaled value is off by at most 1e7 * 2^-53, about 1.1e-9.
        const double whole = double(uint32_t(scaled));  // floor: scaled is positive
        const double fraction = scaled - whole;
        if (std::fabs(fraction - 0.5) < 1e-7)
            return false;
        uint32_t digits = uint32_t(whole) + (fraction > 0.5 ? 1 : 0);
        if (digits == 10000000) {
            digits = 1000000;
            ++exponent;
        }
        if (std::abs(exponent - (kSignificantDigits - 1)) > kLargestExactPower)
            return false;
        d.negative = std::signbit(value);
        d.digits = digits;
        d.exponent = exponent;
        return true;
    }
    return false;
}

// Correctly rounded, ties to even, as printf's "%.7g" rounds.
seven_digits round_to_seven_digits(float value)
{
    seven_digits d;
    if (round_by_scaling(value, d))
        return d;
    const auto result = std::to_chars(d.scientific, d.scientific + sizeof d.scientific, double(value),
                                      std::chars_format::scientific, kSignificantDigits - 1);
    d.length = size_t(result.ptr - d.scientific);
    const char* at = d.scientific;
    d.negative = *at == '-';
    at += d.negative ? 1 : 0;
    d.digits = uint32_t(*at - '0');
    for (int i = 0; i < kSignificantDigits - 1; ++i)
        d.digits = d.digits * 10 + uint32_t(at[2 + i] - '0');
    at += kSignificantDigits + 2;  // past "d.dddddde"
    const bool negative_exponent = *at == '-';
    int exponent = 0;
    for (++at; at < result.ptr; ++at)
        exponent = exponent * 10 + (*at - '0');
    d.exponent = negative_exponent ? -exponent : exponent;
    return d;
}

// The double nearest the seven digits, as strtod would read them.
double value_of(const seven_digits& d)
{
    if (d.digits == 0)
        return d.negative ? -0.0 : 0.0;
    // One exactly rounded operation on exact operands rounds as strtod does.
    const int scale = d.exponent - (kSignificantDigits - 1);
    double magnitude;
    if (scale >= 0 && scale <= kLargestExactPower) {
        magnitude = double(d.digits) * kExactPowersOfTen[scale];
    } else if (scale < 0 && -scale <= kLargestExactPower) {
        magnitude = double(d.digits) / kExactPowersOfTen[-scale];
    } else {
        // Only digits worked out as text come here (see round_by_scaling).
        double parsed = 0;
        std::from_chars(d.scientific, d.scientific + d.length, parsed);
        return parsed;
    }
    return d.negative ? -magnitude : magnitude;
}

// "00" to "99", two characters a number.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[std::size_t(2 * i)] = char('0' + i / 10);
        pairs[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

// A text is at most 16 characters; the writers below copy whole blocks of 16
// characters and move on by the ones that count, so the buffer has room past
// the text.
constexpr int kTextBuffer = 40;

// The text of an infinity or a NaN, in a buffer of that size too.
constexpr char kNotANumberText[kTextBuffer] = "9999999999";
constexpr int kNotANumberLength = 10;

// Copies a block of 16 characters and moves on by `count` of them.
char* put(char* out, const char* from, int count)
{
    std::memcpy(out, from, 16);
    return out + count;
}

// The shortest text of the seven digits, as QString::number(value, 'g', 15)
// writes the double nearest them; returns its length (at most 16).
int format_text(const seven_digits& d, char* text)
{
    if (d.digits == 0) {
        text[0] = '0';  // minus zero too
        return 1;
    }
    char* out = text;
    if (d.negative)
        *out++ = '-';
    // The seven digits (the first one not zero), then zeros: the whole digits
    // of a number up to 1e+15 are read from here.
    char significant[24];
    std::memset(significant, '0', sizeof significant);
    const uint32_t high = d.digits / 10000;  // the first three
    const uint32_t low = d.digits % 10000;
    significant[0] = char('0' + high / 100);
    std::memcpy(significant + 1, &kDigitPairs[2 * (high % 100)], 2);
    std::memcpy(significant + 3, &kDigitPairs[2 * (low / 100)], 2);
    std::memcpy(significant + 5, &kDigitPairs[2 * (low % 100)], 2);
    int count = kSignificantDigits;  // without the trailing zeros
    while (count > 1 && significant[count - 1] == '0')
        --count;

    const int exponent = d.exponent;
    if (exponent < kSmallestPlainExponent || exponent > kLargestPlainExponent) {
        *out++ = significant[0];
        if (count > 1) {
            *out++ = '.';
            out = put(out, significant + 1, count - 1);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude >= 100)
            *out++ = char('0' + magnitude / 100);
        std::memcpy(out, &kDigitPairs[std::size_t(2 * (magnitude % 100))], 2);
        out += 2;
    } else if (exponent >= 0) {
        const int whole_digits = exponent + 1;
        out = put(out, significant, whole_digits);
        if (count > whole_digits) {
            *out++ = '.';
            out = put(out, significant + whole_digits, count - whole_digits);
        }
    } else {
        static constexpr char kZeros[] = "0.0000000000000000";
        out = put(out, kZeros, 1 - exponent);  // "0." and a zero for each place before the first digit
        out = put(out, significant, count);
    }
    return int(out - text);
}

// The longest text (16 characters), widened to UTF-16 as one block.
constexpr int kWidenedBlock = 16;
static_assert(kWidenedBlock <= kTextBuffer);

// Writes ASCII characters over `target`, in its own buffer when it has one
// large enough and shares it with no other string. `text` has room for a
// whole block.
void write_ascii(QString& target, const char* text, int length)
{
    if (target.size() != length)
        target.resize(length);
    char16_t wide[kWidenedBlock];
    for (int i = 0; i < kWidenedBlock; ++i)
        wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    std::memcpy(target.data(), wide, std::size_t(length) * sizeof(char16_t));
}
}  // namespace

double read_float_register(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4, QString& text)
{
    const float value = float_of(x1, x2, x3, x4);
    if (!std::isfinite(value)) {
        write_ascii(text, kNotANumberText, kNotANumberLength);
        return kNotANumberValue;
    }
    const seven_digits digits = round_to_seven_digits(value);
    char formatted[kTextBuffer] = {};
    write_ascii(text, formatted, format_text(digits, formatted));
    return value_of(digits);
}

float_reading read_float_register(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4)
{
    float_reading reading;
    reading.value = read_float_register(x1, x2, x3, x4, reading.text);
    return reading;
}

QString value_cell_text(double value)
{
    return QString::number(value, 'g', 15);
}
