// The read of a picked device's network block (Timer6) and the writing of its
// reply into the boxes of the search page.
#include "network/network_block.h"

#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

namespace {
constexpr int header_bytes = 9;  // MBAP header, function code, byte count
constexpr int read_holding_registers = 3;
constexpr int port_offset = 23;
constexpr int name_offset = 25;
constexpr int name_bytes_read = 15;

uint8_t block_registers(bool second_family) { return second_family ? 14 : 16; }
}  // namespace

void NetworkBlock::Timer6_Timer()
{
    wiring_.Timer6.setEnabled(false);
    const uint8_t count = block_registers(wiring_.second_family());
    if (const uint16_t start = network_block_start(wiring_.meter_connected))
        wiring_.send_query(int16_t(start), count);
}

void NetworkBlock::block_reply()
{
    if (!network_read_pending_)
        return;
    network_read_pending_ = false;
    network_block_branch();
}

void NetworkBlock::network_block_branch()
{
    if (wiring_.page_shown() != page::search)
        return;
    const QByteArray reply = wiring_.sockMain.getData();
    const int data_bytes = 2 * block_registers(wiring_.second_family());
    // Only the whole block that was asked for is shown.
    if (reply.size() < header_bytes + data_bytes || uint8_t(reply[7]) != read_holding_registers
        || uint8_t(reply[8]) != data_bytes)
        return;
    auto byte = [&reply](int offset) { return uint8_t(reply[offset]); };

    device_values_filling_ = true;
    for (int i = 0; i < 12; ++i)
        wiring_.octets[std::size_t(i)]->setText(QString::number(byte(header_bytes + i)));
    wiring_.server_port.setText(QString::number(byte(port_offset) * 256 + byte(port_offset + 1)));
    QByteArray name = reply.mid(name_offset, std::min(name_bytes_read, header_bytes + data_bytes - name_offset));
    const int end = name.indexOf('\0');
    if (end >= 0)
        name.truncate(end);
    wiring_.hostname.setText(QString::fromLatin1(name));
    device_values_filling_ = false;
}
