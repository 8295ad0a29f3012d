/*
 * Builds the two discovery requests and reads each family's reply into a device_row. The first
 * family's request is a single byte and its reply is text lines; the second's request is assembled
 * from fixed runs of bytes and its reply is read at fixed offsets, kept only when its embedded
 * address matches the sender.
 */
#include "network/search_replies.h"

#include <QStringList>
#include <array>

namespace search_replies {
namespace {
// The second family's request is fixed byte for byte; the offsets not listed
// are zero.
constexpr int second_request_bytes = 170;
// count bytes of bytes are copied to offset; the entries past count are not used.
struct fixed_run {
    int offset;
    std::array<quint8, 8> bytes;
    int count;
};
constexpr fixed_run second_request_runs[] = {
    {0, {90, 76, 0, 99, 192, 246, 18, 0}, 8},
    {8, {212, 177, 207, 99, 48, 219, 221, 99}, 8},
    {16, {88, 84, 60, 0, 229, 88, 60, 0}, 8},
    {24, {1, 0, 0, 0, 88, 84, 60, 0}, 8},
    {32, {120, 177, 207, 99, 52, 62, 60, 0}, 8},
    {40, {116, 113, 66, 0, 88, 84, 60, 0}, 8},
    {48, {200, 74, 69, 0, 0, 0, 0, 0}, 8},
    {56, {224, 62, 60, 0, 64, 62, 60, 0}, 8},
    {64, {204, 246, 18, 0, 176, 168, 206, 99}, 8},
    {72, {1}, 1},
    {88, {1}, 1},
    {132, {108}, 1},
    {136, {108}, 1},
    {164, {221, 49, 16, 5, 191, 16}, 6},
};

constexpr int address_offset = 3;
constexpr int mac_offset = 34;
constexpr int name_offset = 41;
constexpr int name_bytes = 8;

// One character per byte, as the device's code page gives them.
QString bytes_as_text(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
}  // namespace

QByteArray first_family_request() { return QByteArray(1, char(68)); }

QByteArray second_family_request()
{
    // The request starts all zeros, so every offset no run covers stays zero; the last run, 6
    // bytes at 164, ends exactly at 170.
    QByteArray request(second_request_bytes, '\0');
    for (const fixed_run& run : second_request_runs)
        for (int i = 0; i < run.count; ++i)
            request[run.offset + i] = char(run.bytes[std::size_t(i)]);
    return request;
}

QString mac_text(const QByteArray& six_bytes)
{
    QStringList pairs;
    for (const char byte : six_bytes)
        pairs << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join('-');
}

bool is_second_family_mac(const QString& mac) { return mac.startsWith(second_family_mac_prefix); }

std::optional<device_row> read_first_family_reply(const QByteArray& datagram, const QString& sender)
{
    if (datagram.isEmpty() || datagram.size() > max_first_family_reply_bytes)
        return std::nullopt;
    // A datagram with no CR LF gives a single line: a host name and no MAC text.
    const QStringList lines = bytes_as_text(datagram).split(QStringLiteral("\r\n"));
    device_row row;
    row.address = sender;
    row.host_name = lines.value(0);
    if (lines.size() > 1)
        row.mac_text = lines[1];
    if (row.host_name.isEmpty() && row.mac_text.value_or(QString()).isEmpty())
        return std::nullopt;
    return row;
}

std::optional<device_row> read_second_family_reply(const QByteArray& datagram, const QString& sender)
{
    if (datagram.size() < second_family_reply_bytes)
        return std::nullopt;
    QStringList octets;
    for (int i = 0; i < 4; ++i)
        octets << QString::number(quint8(datagram[address_offset + i]));
    device_row row;
    row.address = octets.join('.');
    // A row's address is where the pick sends the password and the new set-up:
    // it must be the address the reply came from.
    if (row.address != sender)
        return std::nullopt;
    const QString mac = mac_text(datagram.mid(mac_offset, 6));
    // In the 17-character text, mid(10, 7) takes the fourth byte's low digit and the last two
    // bytes, "D-EE-FF" from "AA-BB-CC-DD-EE-FF", so the row reads "02-5A-C3-7D-EE-FF".
    row.mac_text = second_family_mac_prefix + mac.mid(10, 7);
    QByteArray name = datagram.mid(name_offset, name_bytes);
    const int end = name.indexOf('\0');
    if (end >= 0)
        name.truncate(end);
    row.host_name = bytes_as_text(name);
    return row;
}

}  // namespace search_replies
