// The address and port boxes of the search page: digits only, and every value
// kept in its range by dropping its last digit, with a warning.
#include "network/network_block.h"

#include "platform/controls.h"
#include "platform/message_box.h"

namespace {
const QString box_title = QStringLiteral("Network Parameters");
const QString numeric_only = QStringLiteral("enter value in numeric only (0 to 9)");
// Longer than any value that typing can reach (a port and one digit more).
constexpr int longest_typed_value = 6;

struct box_range {
    qint64 low;
    qint64 high;
    const char* warning;
};
constexpr box_range octet_range{0, 255, "enter value in range of (0 to 255) only"};
constexpr box_range last_octet_range{1, 254, "enter value in range of (1 to 254) only"};
constexpr box_range port_range{0, 65535, "enter value in range of (0 to 65535) only"};

bool all_digits(const QString& text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
}  // namespace

void NetworkBlock::address_box_Change(TextBox* box)
{
    // What the device holds is shown as it was read.
    if (device_values_filling_)
        return;
    const QString text = box->text();
    if (text.isEmpty())
        return;
    const box_range& range = box == wiring_.octets[3]       ? last_octet_range
                             : box == &wiring_.server_port ? port_range
                                                           : octet_range;
    // Only pasting can bring anything but digits, or this many of them.
    if (!all_digits(text)) {
        box->setText("");
        message_box::show(numeric_only, box_title);
        return;
    }
    QString digits = text;
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.size() > longest_typed_value + 4) {
        box->setText("");
        message_box::show(range.warning, box_title);
        return;
    }
    const qint64 value = digits.toLongLong();
    if (value >= range.low && value <= range.high)
        return;
    box->setText(QString::number(value / 10));
    message_box::show(range.warning, box_title);
}

void NetworkBlock::address_box_KeyPress(int& KeyAscii)
{
    if (KeyAscii >= '0' && KeyAscii <= '9') {
        wiring_.transaction.setText("");
        return;
    }
    if (KeyAscii == 8)
        return;
    KeyAscii = 0;
    wiring_.transaction.setText(numeric_only);
    message_box::show(numeric_only, box_title);
}
