// UPDATE: the meter's protection check, the write of the device's network
// block, and the receive handler's steps that carry an update forward.
#include "network/network_block.h"

#include <QGroupBox>
#include <QPushButton>

#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/report_list.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_table.h"

namespace {
constexpr int update_guard_ms = 1100;
constexpr int first_family_registers = 16;
constexpr int second_family_registers = 12;
const char* const transmission_error = "ERROR IN TRANSMISSION";

// The name as the device stores it: the text up to a written "\0", one byte
// per character (its low 8 bits), cut to the field.
QByteArray host_name_field(const QString& text, int field_bytes)
{
    const int end = text.indexOf(QStringLiteral("\\0"));
    const QString name = end >= 0 ? text.left(end) : text;
    QByteArray field(field_bytes, '\0');
    for (int i = 0; i < name.size() && i < field_bytes; ++i)
        field[i] = char(name[i].unicode() & 0xFF);
    return field;
}
}  // namespace

NetworkBlock::NetworkBlock(Wiring wiring) : wiring_(std::move(wiring)) {}

uint16_t NetworkBlock::network_block_start(int meter_code)
{
    switch (meter_code) {
    case 40: return 80;
    case 80: return 106;
    case 100:
    case 120: return 134;
    case 140:
    case 180: return 170;
    case 200:
    case 220:
    case 240: return 6356;
    default: return 0;
    }
}

bool NetworkBlock::check_network_parameter() const
{
    for (const TextBox* box : wiring_.octets)
        if (box->text().isEmpty())
            return true;
    return wiring_.server_port.text().isEmpty() || wiring_.hostname.text().isEmpty();
}

void NetworkBlock::transmission_failed()
{
    wiring_.error_in_scan.setText(transmission_error);
    wiring_.error_in_scan.show();
}

void NetworkBlock::update_Click()
{
    if (check_network_parameter()) {
        message_box::show("Blank not allowed", "Network Parameters");
        return;
    }
    // An update still under way is replaced: its link is closed below, so
    // nothing of it (a write's echo, its search restart) can carry on. A
    // restart its echo has already armed would broadcast under this update.
    end_update();
    wiring_.Timer2.setEnabled(false);
    wiring_.leave_search();
    wiring_.clear_password();
    // The link is opened afresh for the update, whatever its state.
    wiring_.close_tcp_link();
    wiring_.sockMain.setProtocol(SockMain::Tcp);
    wiring_.open_tcp_link();
    wiring_.Timer4.setInterval(update_guard_ms);
    wiring_.Timer4.setEnabled(true);
    wiring_.set_holding_request(true);
    wiring_.request_4x_read();
    wiring_.write_4x_data = false;
    protection_check_pending_ = true;
    wiring_.network_parameter_window.setEnabled(false);
    wiring_.ListView2.setEnabled(false);
    // The Password parameter is read now, whatever polling kind the 3x page
    // was left in; a read left to the polling tick would never go out after
    // "Mapped data".
    if (const auto index = parameter_4x_password_index(wiring_.meter_connected))
        wiring_.write_4x(QString::number(*index));
}

void NetworkBlock::write_network_parameter()
{
    // The boxes are emptied when the search page is left while the password
    // is asked for: blank boxes would write 0.0.0.0 and port 0.
    if (check_network_parameter()) {
        message_box::show("Blank not allowed", "Network Parameters");
        return;
    }
    wiring_.set_holding_request(true);
    // Any earlier write's echo can no longer be told from this one's.
    network_write_pending_ = false;
    const uint16_t start = network_block_start(wiring_.meter_connected);
    if (start == 0) {
        transmission_failed();
        return;
    }
    wiring_.address_4x = int16_t(start);
    const int registers = wiring_.second_family() ? second_family_registers : first_family_registers;

    // The block's registers: IP address, subnet mask, default gateway, an
    // unused register, the port, then the host name padded with zeros.
    QByteArray block;
    for (const TextBox* octet : wiring_.octets)
        block.append(char(octet->text().toUInt() & 0xFF));
    block.append(2, '\0');
    const uint16_t port = uint16_t(wiring_.server_port.text().toUInt());
    block.append(char((port & 0xFF00) / 256));
    block.append(char(port & 0xFF));
    block.append(host_name_field(wiring_.hostname.text(), 2 * registers - int(block.size())));

    const QByteArray frame = modbus::write_registers_request(start, block);
    network_write_frame_.fill(0);
    std::copy(frame.begin(), frame.end(), network_write_frame_.begin());
    if (!wiring_.send_frame(frame)) {
        transmission_failed();
        return;
    }
    network_write_pending_ = true;
    // The echo is awaited like any reply: without it the page-2 time-out
    // tells the operator and starts a new search.
    wiring_.Timer4.setInterval(update_guard_ms);
    wiring_.Timer4.setEnabled(true);
}

void NetworkBlock::protection_check_reply(double value)
{
    if (!protection_check_pending_)
        return;
    protection_check_pending_ = false;
    if (value == 0.0) {
        password_awaited_ = true;
        wiring_.ask_password();
        wiring_.password_check.hide();
        return;
    }
    wiring_.network_parameter_window.setEnabled(true);
    wiring_.ListView2.setEnabled(true);
    if (value == 1.0) {
        write_network_parameter();
        // The search restarts after the echo only when the write went out.
        restart_search_pending_ = network_write_pending_;
        return;
    }
    // Neither protected nor open: nothing is written, and the page is free again.
    wiring_.update.setEnabled(true);
    wiring_.error_in_scan.setText("UNKNOWN PROTECTION STATE");
    wiring_.error_in_scan.show();
}

void NetworkBlock::password_reply(uint8_t function_byte)
{
    if (!wiring_.password_check_network)
        return;
    wiring_.password_check_network = false;
    if (function_byte == modbus::write_multiple_registers) {
        password_awaited_ = false;
        write_network_parameter();
        restart_search_pending_ = network_write_pending_;
        wiring_.password_accepted();
        wiring_.network_parameter_window.setEnabled(true);
        wiring_.ListView2.setEnabled(true);
    } else {
        wiring_.password_refused();
        wiring_.password_check.hide();
    }
}

void NetworkBlock::network_write_echo(const QByteArray& reply)
{
    if (!network_write_pending_)
        return;
    const uint16_t start = network_block_start(wiring_.meter_connected);
    // Only the echo of this write, function 16 at the block's start register.
    if (reply.size() < 12 || uint8_t(reply[7]) != modbus::write_multiple_registers
        || uint8_t(reply[8]) != uint8_t(start >> 8) || uint8_t(reply[9]) != uint8_t(start & 0xFF))
        return;
    wiring_.drop_link();
    network_write_pending_ = false;
}

bool NetworkBlock::take_restart_search()
{
    const bool restart = restart_search_pending_;
    restart_search_pending_ = false;
    return restart;
}

void NetworkBlock::end_update()
{
    protection_check_pending_ = false;
    password_awaited_ = false;
    wiring_.password_check_network = false;
    restart_search_pending_ = false;
    network_write_pending_ = false;
}

void NetworkBlock::exception_refused()
{
    protection_check_pending_ = false;
    wiring_.update.setEnabled(true);
    wiring_.network_parameter_window.setEnabled(true);
}

void NetworkBlock::clear_boxes()
{
    const std::array<TextBox*, 12>& octets = wiring_.octets;
    for (TextBox* box : {&wiring_.enter_4x_value, &wiring_.hostname, &wiring_.subnet_mask, &wiring_.ip_address,
                         &wiring_.default_gateway, &wiring_.server_port, octets[0], octets[1], octets[2], octets[3],
                         octets[4], octets[5], octets[6], octets[7], octets[8], octets[9], octets[10], octets[11]})
        box->setText("");
}

bool NetworkBlock::password_write(uint16_t password)
{
    const auto index = parameter_4x_password_index(wiring_.meter_connected);
    const parameter_4x_entry* entry = index ? parameter_4x_entry_at(wiring_.meter_connected, *index) : nullptr;
    if (!entry) {
        transmission_failed();
        return false;
    }
    const uint16_t reg = entry->register_address;
    wiring_.address_4x = int16_t(reg);
    wiring_.write_4x_data = false;
    wiring_.DoubleToIEEE32(double(password));
    const bool sent = wiring_.send_frame(wiring_.write_4x_frame());
    // The password's bytes are not kept anywhere once they are handed over.
    wiring_.I1 = wiring_.I2 = wiring_.I3 = wiring_.I4 = 0;
    if (sent)
        return true;
    // Reported as any 4x write that cannot be sent.
    wiring_.enter_4x_value.setText("");
    wiring_.Timer4.setEnabled(false);
    wiring_.drop_link();
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    wiring_.rerun_page_mode();
    return false;
}
