// UPDATE: the meter's protection check, the write of the device's network
// block, and the receive handler's steps that carry an update forward.
#include <QGroupBox>
#include <QPushButton>

#include "meter_link/main_window.h"
#include "modbus/modbus_frames.h"
#include "network/device_search.h"
#include "network/password_dialogs.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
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

uint16_t MainWindow::network_block_start(int meter_code)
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

bool MainWindow::check_network_parameter() const
{
    for (const TextBox* box : {ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4,
                               subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4,
                               default_gateway_byte_1, default_gateway_byte_2, default_gateway_byte_3,
                               default_gateway_byte_4, server_port, hostname})
        if (box->text().isEmpty())
            return true;
    return false;
}

void MainWindow::update_Click()
{
    if (check_network_parameter()) {
        message_box::show("Blank not allowed", "Network Parameters");
        return;
    }
    device_search().leave();
    password_dialog().form3_password->setText("");
    // The link is opened afresh for the update, whatever its state.
    close_tcp_link();
    sockMain->setProtocol(SockMain::Tcp);
    open_tcp_link();
    Timer4->setInterval(update_guard_ms);
    Timer4->setEnabled(true);
    holding_request = true;
    parameter_4x().set_read_4x_requested(true);
    write_4x_data = false;
    protection_check_pending = true;
    network_parameter_window->setEnabled(false);
    ListView2->setEnabled(false);
    // The Password parameter is read now, whatever polling kind the 3x page
    // was left in; a read left to the polling tick would never go out after
    // "Mapped data".
    if (const auto index = parameter_4x_password_index(meter_connected))
        parameter_4x().write_4x(QString::number(*index));
}

void MainWindow::write_network_parameter()
{
    holding_request = true;
    // Any earlier write's echo can no longer be told from this one's.
    network_write_pending = false;
    const uint16_t start = network_block_start(meter_connected);
    if (start == 0) {
        error_in_scan->setText(transmission_error);
        error_in_scan->show();
        return;
    }
    address_4x = int16_t(start);
    const int registers = device_search().second_family() ? second_family_registers : first_family_registers;

    // The block's registers: IP address, subnet mask, default gateway, an
    // unused register, the port, then the host name padded with zeros.
    QByteArray block;
    const TextBox* const octets[] = {ip_address_byte_1,      ip_address_byte_2,      ip_address_byte_3,
                                     ip_address_byte_4,      subnet_mask_byte_1,     subnet_mask_byte_2,
                                     subnet_mask_byte_3,     subnet_mask_byte_4,     default_gateway_byte_1,
                                     default_gateway_byte_2, default_gateway_byte_3, default_gateway_byte_4};
    for (const TextBox* octet : octets)
        block.append(char(octet->text().toUInt() & 0xFF));
    block.append(2, '\0');
    const uint16_t port = uint16_t(server_port->text().toUInt());
    block.append(char((port & 0xFF00) / 256));
    block.append(char(port & 0xFF));
    block.append(host_name_field(hostname->text(), 2 * registers - int(block.size())));

    const QByteArray frame = modbus::write_registers_request(start, block);
    network_write_frame.fill(0);
    std::copy(frame.begin(), frame.end(), network_write_frame.begin());
    if (!send_frame(frame)) {
        error_in_scan->setText(transmission_error);
        error_in_scan->show();
        return;
    }
    network_write_pending = true;
    // The echo is awaited like any reply: without it the page-2 time-out
    // tells the operator and starts a new search.
    Timer4->setInterval(update_guard_ms);
    Timer4->setEnabled(true);
}

void MainWindow::protection_check_reply(double value)
{
    if (!protection_check_pending)
        return;
    protection_check_pending = false;
    if (value == 0.0) {
        password_dialog().show();
        password_check->hide();
        return;
    }
    network_parameter_window->setEnabled(true);
    ListView2->setEnabled(true);
    if (value == 1.0) {
        write_network_parameter();
        // The search restarts after the echo only when the write went out.
        restart_search_pending = network_write_pending;
        return;
    }
    // Neither protected nor open: nothing is written, and the page is free again.
    update->setEnabled(true);
    error_in_scan->setText("UNKNOWN PROTECTION STATE");
    error_in_scan->show();
}

void MainWindow::password_reply(uint8_t function_byte)
{
    if (!password_check_network)
        return;
    password_check_network = false;
    if (function_byte == modbus::write_multiple_registers) {
        write_network_parameter();
        restart_search_pending = network_write_pending;
        if (Form4)
            Form4->hide();
        network_parameter_window->setEnabled(true);
        ListView2->setEnabled(true);
    } else {
        authentication_failed_dialog().show();
        password_check->hide();
    }
}

void MainWindow::network_write_echo(const QByteArray& reply)
{
    if (!network_write_pending)
        return;
    const uint16_t start = network_block_start(meter_connected);
    // Only the echo of this write, function 16 at the block's start register.
    if (reply.size() < 12 || uint8_t(reply[7]) != modbus::write_multiple_registers
        || uint8_t(reply[8]) != uint8_t(start >> 8) || uint8_t(reply[9]) != uint8_t(start & 0xFF))
        return;
    sockMain->close();
    connection_established = false;
    network_write_pending = false;
}

bool MainWindow::password_write(uint16_t password)
{
    const auto index = parameter_4x_password_index(meter_connected);
    const parameter_4x_entry* entry = index ? parameter_4x_entry_at(meter_connected, *index) : nullptr;
    if (!entry) {
        error_in_scan->setText(transmission_error);
        error_in_scan->show();
        return false;
    }
    const uint16_t reg = entry->register_address;
    address_4x = int16_t(reg);
    write_4x_data = false;
    DoubleToIEEE32(double(password));
    const bool sent = send_frame(parameter_4x().write_4x_frame());
    // The password's bytes are not kept anywhere once they are handed over.
    I1 = I2 = I3 = I4 = 0;
    if (sent)
        return true;
    // Reported as any 4x write that cannot be sent.
    enter_4x_value->setText("");
    Timer4->setEnabled(false);
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    sockMain->close();
    connection_established = false;
    rerun_page_mode();
    return false;
}
