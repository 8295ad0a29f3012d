// The "Read/Write (4x) Register" page: one set-up parameter read or written
// at a time, picked by its position in Combo1.
#include <QLocale>
#include <QPushButton>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "meter_link/main_window.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_table.h"
#include "setup/setup_texts.h"

namespace {
bool is_password(const parameter_4x_entry* entry)
{
    return entry && std::string_view(entry->item_text) == "Password";
}
}  // namespace

double setup_number(const QString& text, bool* ok)
{
    // No group separators: "1,5" is no number rather than 15.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    const double value = c.toDouble(text.trimmed(), ok);
    if (*ok && !std::isfinite(value))
        *ok = false;
    return value;
}

void MainWindow::load_4x()
{
    // Every run of the page modes starts here: whatever reply a set-up page was
    // still waiting for can no longer be told from the next page's traffic.
    abandon_setup_replies();
    Combo1->clearEntries();
    for (const parameter_4x_entry& entry : parameter_4x_table(meter_connected))
        Combo1->addEntry(QString::fromLatin1(entry.item_text));
    update_value_mask();
}

void MainWindow::Combo1_Click()
{
    const int index = Combo1->listIndex();
    const parameter_4x_entry* entry = parameter_4x_entry_at(meter_connected, index);
    // The boxes are emptied before the limit read goes out: emptying a status
    // text stops the watchdog, which would end the read just sent.
    enter_4x_value->setText("");
    transaction->setText("");
    if (entry && entry->access == parameter_access::write_only) {
        start_count_branch(index);
    } else {
        read_select->setEnabled(true);
        read_select->setValue(true);
    }
    write_select->setEnabled(!(entry && entry->access == parameter_access::read_only));
    update_value_mask();

    if (!connection_established) {
        if (txtHost->text().isEmpty()) {
            transaction->setText("Enter IP address before SEND");
            SEND->setEnabled(false);
            return;
        }
        open_4x_link();
    }
    SEND->setEnabled(true);
}

void MainWindow::read_select_Click()
{
    enter_4x_value->setLocked(true);
    read_4x_requested = true;
    write_4x_data = false;
    enter_4x_value->setText("");
    update_value_mask();
}

void MainWindow::write_select_Click()
{
    read_4x_requested = false;
    enter_4x_value->setLocked(false);
    write_4x_data = true;
    enter_4x_value->setText("");
    update_value_mask();
}

void MainWindow::enter_4x_value_KeyPress(int& KeyAscii)
{
    if (!write_4x_data)
        return;
    if (KeyAscii >= '0' && KeyAscii <= '9') {
        transaction->setText("");
    } else if (KeyAscii != 8 && KeyAscii != '.') {
        KeyAscii = 0;
        transaction->setText(setup_texts::not_numeric);
    }
}

void MainWindow::SEND_Click()
{
    Timer4->setInterval(1300);
    Timer4->setEnabled(true);
    holding_request = true;
    transaction->setText("");

    ipaddress_check = ipaddress_value_check() ? 255 : 0;
    if (ipaddress_check == 0) {
        transaction->setVisible(true);
        transaction->setText("INVALID IPADDRESS");
        Timer4->setEnabled(false);
        return;
    }
    if (read_select->value()) {
        write_4x_data = false;
        holding_request = true;
        read_4x_requested = true;
    }
    if (write_select->value()) {
        read_4x_requested = false;
        holding_request = true;
        write_4x_data = true;
    }
    if (Combo1->listIndex() < 0) {
        transaction->setText("Select parameter Before Send");
        return;
    }
    if (!connection_established)
        open_4x_link();
    if (write_4x_data && enter_4x_value->text().isEmpty()) {
        transaction->setText("Before Send Enter 4x Value");
        return;
    }
    write_4x(QString::number(Combo1->listIndex()));
}

void MainWindow::write_4x(const QString& parameter_4x)
{
    bool is_index = false;
    const int index = parameter_4x.trimmed().toInt(&is_index);
    const parameter_4x_entry* entry = is_index ? parameter_4x_entry_at(meter_connected, index) : nullptr;
    if (entry)
        address_4x = int16_t(entry->register_address);

    if (write_4x_data) {
        write_4x_data = false;
        // A position the meter's list does not have names no register: writing
        // whatever address_4x still holds would change a parameter nobody chose.
        if (!entry) {
            Timer4->setEnabled(false);
            return;
        }
        if (entry->access == parameter_access::write_only) {
            long_write_index = index;
            start_count_write();
            return;
        }
        bool is_number = false;
        const double value = setup_number(enter_4x_value->text(), &is_number);
        if (!is_number) {
            refuse_4x_value(setup_texts::not_numeric);
            return;
        }
        try {
            DoubleToIEEE32(value);
        } catch (const std::overflow_error&) {
            refuse_4x_value(setup_texts::out_of_range);
            return;
        }
        // The password dialog copies its password in here: never shown in the clear.
        if (is_password(entry))
            enter_4x_value->setEchoMode(QLineEdit::Password);
        // This request replaces any reply the page was still waiting for; its
        // echo carries no register values to decode into the value box.
        abandon_setup_replies();
        length = 0;
        if (!send_frame(write_4x_frame())) {
            setup_frame_failed();
            return;
        }
        // Guarded like a read: a lost echo is reported, not waited for for ever.
        Timer4->setEnabled(true);
        return;
    }

    if (read_4x_requested) {
        read_4x_requested = false;
        if (!entry) {
            Timer4->setEnabled(false);
            return;
        }
        abandon_setup_replies();
        length = 2;
        send_query(address_4x, 2);
    }
}

QByteArray MainWindow::write_4x_frame() const
{
    const char value[] = {char(I1), char(I2), char(I3), char(I4)};
    return modbus::write_registers_request(uint16_t(address_4x), QByteArray(value, sizeof value));
}

// ---- helpers ------------------------------------------------------------------

void MainWindow::open_4x_link()
{
    sockMain->close();
    sockMain->setProtocol(SockMain::Tcp);
    connection_established = false;
    open_tcp_link();
}

void MainWindow::setup_frame_failed()
{
    enter_4x_value->setText("");
    Timer4->setEnabled(false);
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    close_tcp_link();
    enter_4x_value->setText("");
    // The page mode connects again; a failure met while it runs starts no further run.
    rerun_page_mode_once();
}

void MainWindow::refuse_4x_value(const QString& text)
{
    transaction->setText(text);
    Timer4->setEnabled(false);
}

void MainWindow::update_value_mask()
{
    const parameter_4x_entry* entry = parameter_4x_entry_at(meter_connected, Combo1->listIndex());
    const bool mask = is_password(entry) && write_select->value();
    enter_4x_value->setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
}
