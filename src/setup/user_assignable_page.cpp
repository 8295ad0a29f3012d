// The "User Assignable Register" page: twenty rows, each taking one of the
// family's measurements into the meter's user-assignable register of its row;
// WRITE sends the taken rows, READ asks the meter for its assignment.
#include <QGroupBox>
#include <QLabel>

#include "meter_link/main_window.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/setup_texts.h"

namespace {
const QString page_title = QStringLiteral("User Assignable Registers");
const QString no_choice_text = QStringLiteral("Select Parameter");
}  // namespace

void MainWindow::Check_Click(int row)
{
    CheckBox* box = Check[std::size_t(row - 1)];
    DropDown* choice = Combo[std::size_t(row - 1)];
    if (check_parameter_selected()) {
        choice->setEnabled(box->value());
        if (box->value())
            assigned_byte_count += 2;
        else
            assigned_byte_count -= 2;
    } else if (box->value()) {
        message_box::show("Select previous parameter before selecting next paramater", page_title);
        check_click_suppressed = true;
        box->setValue(false);
        choice->setShownText(no_choice_text);
    } else if (!check_click_suppressed) {
        choice->setEnabled(false);
        assigned_byte_count -= 2;
    }
    check_click_suppressed = false;
}

bool MainWindow::check_parameter_selected()
{
    for (DropDown* choice : Combo) {
        if (choice->isEnabledTo(Frame3) && choice->listIndex() == -1)
            return false;
    }
    return true;
}

void MainWindow::reset_user_assignable_register()
{
    for (CheckBox* box : Check)
        box->setValue(false);
    for (DropDown* choice : Combo)
        choice->setShownText(no_choice_text);
}

uint8_t MainWindow::combo_assignement(uint8_t x1)
{
    if (x1 < Combo.size())
        Combo[x1]->setListIndex(combo_value);
    return 0;
}

QByteArray MainWindow::assignment_write_frame()
{
    QByteArray offsets;
    int first_row = 1;
    first_row_pending = true;
    for (int row = 1; row <= 20; ++row) {
        if (!Check[std::size_t(row - 1)]->value())
            continue;
        const int offset = register_address_of(Combo[std::size_t(row - 1)]->listIndex());
        offsets.append(char(rshft(int16_t(offset & 0xFF00), 8)));
        offsets.append(char(offset & 0xFF));
        if (first_row_pending) {
            first_row = row;
            first_row_pending = false;
        }
    }
    return modbus::write_registers_request(uint16_t(modbus::user_assignable_map_start(meter_connected) + first_row - 1),
                                           offsets);
}

void MainWindow::write_Click()
{
    ipaddress_check = ipaddress_value_check() ? 255 : 0;
    const bool host_empty = txtHost->text().isEmpty();
    if (!host_empty && ipaddress_check == 0) {
        message_box::show("INVALID IPADDRESS ", page_title);
        return;
    }
    const int n = assigned_byte_count;
    if (n == 0 || n % 4 != 0) {
        if (host_empty)
            message_box::show("Enter IP Address before pressing 'WRITE' ", page_title);
        else if (n != 0)
            message_box::show("Parameters should be assigned in multiple of two i.e. 2,4,6,8....20", page_title);
        else
            message_box::show("Select Parameters  before pressing 'WRITE' ", page_title);
        return;
    }
    // A taken row without a measurement would silently assign the first one.
    for (std::size_t k = 0; k < Check.size(); ++k) {
        if (Check[k]->value() && Combo[k]->listIndex() < 0) {
            message_box::show(QString("Select Parameter for %1 before pressing 'WRITE'").arg(register_caption[k]->text()),
                              page_title);
            return;
        }
    }

    const QByteArray frame = assignment_write_frame();
    // This request replaces any reply the page was still waiting for.
    abandon_setup_replies();
    if (!send_frame(frame)) {
        message_box::show("DEVICE DISCONNECTED", page_title);
        return;
    }
    // The page is reset when the meter has taken the assignment (its echo),
    // and the request is guarded like any other.
    assignment_write_register = uint16_t((uint8_t(frame[8]) << 8) | uint8_t(frame[9]));
    assignment_write_pending = true;
    length = 0;
    Timer4->setInterval(1300);
    Timer4->setEnabled(true);
}

void MainWindow::read_Click()
{
    ipaddress_check = ipaddress_value_check() ? 255 : 0;
    const bool host_empty = txtHost->text().isEmpty();
    if (!host_empty && ipaddress_check == 0) {
        message_box::show("INVALID IPADDRESS ", page_title);
        return;
    }
    if (host_empty) {
        message_box::show("Enter IP Address before pressing 'READ' ", page_title);
        return;
    }
    abandon_setup_replies();
    reset_user_assignable_register();
    search_mode = false;
    mapping_request = true;
    send_query(0, 0);
    assign_combos_from_mapping = true;
    mapping_reply_pending = true;
}

bool MainWindow::take_assignment_reply(const QByteArray& reply)
{
    constexpr uint8_t write_multiple = 16;
    constexpr uint8_t exception_flag = 0x80;
    const uint8_t function = reply.size() > 7 ? uint8_t(reply[7]) : 0;
    const int start = reply.size() > 9 ? (uint8_t(reply[8]) << 8) | uint8_t(reply[9]) : -1;
    assignment_write_pending = false;
    if (function == write_multiple && start == assignment_write_register) {
        message_box::show(setup_texts::success, "User Assignable Registers");
        assigned_byte_count = 40;
        reset_user_assignable_register();
        assigned_byte_count = 0;
        return true;
    }
    if (function == (write_multiple | exception_flag)) {
        show_exception_response();
        return true;
    }
    return false;
}
