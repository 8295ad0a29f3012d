#pragma once
// Texts that more than one set-up procedure shows.
#include <QString>

namespace setup_texts {
inline const QString not_numeric = QStringLiteral("enter value in numeric only (0 to 9)");
// A value the meter's register cannot hold: beyond a 32-bit float, or a count
// that is negative or beyond 32 bits.
inline const QString out_of_range = QStringLiteral("Value out of range");
inline const QString illegal_data_value = QStringLiteral("Exception : 03 Illegal Data Value");
inline const QString success = QStringLiteral("Successful transaction");
// A start-count write that ended unanswered: the meter took the value 1, or may have.
inline const QString start_count_unconfirmed = QStringLiteral("Start count not confirmed, may now read 1");
}  // namespace setup_texts

// The number in a value box, digits and point as typed; ok is false for any
// text that is not one finite number.
double setup_number(const QString& text, bool* ok);
