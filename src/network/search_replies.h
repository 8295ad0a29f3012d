#pragma once
// The two discovery requests and the reading of their replies into rows of the
// device list. A reply that does not hold what its family's reading needs, or
// that names another address than the one it came from, gives no row.
#include <QByteArray>
#include <QString>
#include <optional>

namespace search_replies {

inline constexpr quint16 first_family_port = 30303;
inline constexpr quint16 second_family_port = 1092;
inline constexpr int second_family_reply_bytes = 49;
// The longest first-family reply taken. A device's reply is two short lines
// (its host name and its MAC text, about 30 bytes with their line ends), and
// every IPv4 host has to take a datagram of 548 data bytes whole, so a device
// that wants to be heard anywhere answers within them: a longer datagram is
// no device's reply.
inline constexpr int max_first_family_reply_bytes = 548;
// The device list counts its rows in a byte.
inline constexpr int max_rows_per_search = 255;
// Every MAC of a second-family row is shown under this prefix; the pick tells
// the families apart by it.
inline const QString second_family_mac_prefix = QStringLiteral("02-5A-C3-7");

struct device_row {
    QString address;    // the row's own text
    QString host_name;  // sub-item 1
    std::optional<QString> mac_text;  // sub-item 2, when the reply carries one
};

QByteArray first_family_request();
QByteArray second_family_request();

// A text reply: host name on line 1, MAC text on line 2 (lines end in CR LF);
// the row's address is the sender's. A datagram with neither a host name nor
// a MAC text, or one longer than any device's reply, gives no row.
std::optional<device_row> read_first_family_reply(const QByteArray& datagram, const QString& sender);
// A reply of fixed fields: address at 3..6, MAC at 34..39, name at 41..48.
// Shorter than 49 bytes, or an address other than the sender's: no row.
std::optional<device_row> read_second_family_reply(const QByteArray& datagram, const QString& sender);

// "AA-BB-CC-DD-EE-FF", upper-case hexadecimal.
QString mac_text(const QByteArray& six_bytes);
// True when the row's MAC text marks a second-family device.
bool is_second_family_mac(const QString& mac);

}  // namespace search_replies
