// The "User Assignable Register" page: twenty rows, each taking one of the
// family's measurements into the meter's user-assignable register of its row;
// WRITE sends the taken rows, READ asks the meter for its assignment.
#include "setup/user_assignable_page.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "setup/setup_texts.h"
#include "shared/reply_deadlines.h"

namespace {
const QString page_title = QStringLiteral("User Assignable Registers");
const QString no_choice_text = QStringLiteral("Select Parameter");
}  // namespace

UserAssignablePage::UserAssignablePage(Wiring wiring) : wiring_(std::move(wiring))
{
    sent_choices_.fill(-1);
}

void UserAssignablePage::Check_Click(int row)
{
    CheckBox* box = wiring_.Check[std::size_t(row - 1)];
    DropDown* choice = wiring_.Combo[std::size_t(row - 1)];
    if (check_parameter_selected()) {
        choice->setEnabled(box->value());
        if (box->value())
            assigned_byte_count_ += 2;
        else
            assigned_byte_count_ -= 2;
    } else if (box->value()) {
        message_box::show("Select previous parameter before selecting next paramater", page_title);
        check_click_suppressed_ = true;
        box->setValue(false);
        choice->setShownText(no_choice_text);
    } else if (!check_click_suppressed_) {
        choice->setEnabled(false);
        assigned_byte_count_ -= 2;
    }
    check_click_suppressed_ = false;
}

bool UserAssignablePage::check_parameter_selected()
{
    for (DropDown* choice : wiring_.Combo) {
        if (choice->isEnabledTo(&wiring_.Frame3) && choice->listIndex() == -1)
            return false;
    }
    return true;
}

void UserAssignablePage::reset_user_assignable_register()
{
    update_write_button();
    for (CheckBox* box : wiring_.Check)
        box->setValue(false);
    for (DropDown* choice : wiring_.Combo)
        choice->setShownText(no_choice_text);
}

uint8_t UserAssignablePage::combo_assignement(uint8_t x1)
{
    if (x1 < wiring_.Combo.size())
        wiring_.Combo[x1]->setListIndex(wiring_.combo_value);
    return 0;
}

QByteArray UserAssignablePage::assignment_write_frame()
{
    QByteArray offsets;
    int first_row = 1;
    first_row_pending_ = true;
    for (int row = 1; row <= 20; ++row) {
        if (!wiring_.Check[std::size_t(row - 1)]->value())
            continue;
        const int offset = wiring_.register_address_of(wiring_.Combo[std::size_t(row - 1)]->listIndex());
        offsets.append(char((offset & 0xFF00) >> 8));
        offsets.append(char(offset & 0xFF));
        if (first_row_pending_) {
            first_row = row;
            first_row_pending_ = false;
        }
    }
    const int start = modbus::user_assignable_map_start(wiring_.meter_connected) + first_row - 1;
    return modbus::write_registers_request(uint16_t(start), offsets);
}

void UserAssignablePage::write_Click()
{
    // A press while the write is awaited (WRITE is greyed then) sends nothing.
    if (wiring_.write_awaited())
        return;
    wiring_.ipaddress_check = wiring_.ipaddress_value_check() ? 255 : 0;
    const bool host_empty = wiring_.txtHost.text().isEmpty();
    if (!host_empty && wiring_.ipaddress_check == 0) {
        message_box::show("INVALID IPADDRESS ", page_title);
        return;
    }
    const int n = assigned_byte_count_;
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
    for (std::size_t k = 0; k < wiring_.Check.size(); ++k) {
        if (wiring_.Check[k]->value() && wiring_.Combo[k]->listIndex() < 0) {
            const QString caption = wiring_.register_caption[k]->text();
            message_box::show(QString("Select Parameter for %1 before pressing 'WRITE'").arg(caption), page_title);
            return;
        }
    }

    const QByteArray frame = assignment_write_frame();
    // This request replaces any reply the page was still waiting for.
    wiring_.abandon_setup_replies();
    if (!wiring_.send_write(frame)) {
        message_box::show("DEVICE DISCONNECTED", page_title);
        return;
    }
    // What the operator takes and chooses from now on is not in this write:
    // its echo empties only the rows as they were sent.
    for (std::size_t k = 0; k < sent_choices_.size(); ++k)
        sent_choices_[k] = wiring_.Check[k]->value() ? wiring_.Combo[k]->listIndex() : -1;
    // One write at a time: its answer tells what the meter holds.
    update_write_button();
    wiring_.Timer4.setInterval(setup_reply_ms);
    wiring_.Timer4.setEnabled(true);
}

void UserAssignablePage::read_Click()
{
    wiring_.ipaddress_check = wiring_.ipaddress_value_check() ? 255 : 0;
    const bool host_empty = wiring_.txtHost.text().isEmpty();
    if (!host_empty && wiring_.ipaddress_check == 0) {
        message_box::show("INVALID IPADDRESS ", page_title);
        return;
    }
    if (host_empty) {
        message_box::show("Enter IP Address before pressing 'READ' ", page_title);
        return;
    }
    wiring_.abandon_setup_replies();
    reset_user_assignable_register();
    assignment_read_ = wiring_.read_assignment_block();
    assign_combos_from_mapping_ = true;
}

void UserAssignablePage::abandon_replies()
{
    // The write is told whatever the operator does meanwhile.
    wiring_.keep_write_awaited();
    // READ's read is given up with the page's other requests; left armed, it
    // would be sent again in place of the next one.
    if (assignment_read_ != 0 && wiring_.request_in_flight(assignment_read_)) {
        wiring_.end_assignment_read();
        wiring_.give_up(assignment_read_);
    }
    assignment_read_ = 0;
}

void UserAssignablePage::update_write_button()
{
    wiring_.write.setEnabled(!wiring_.write_awaited());
}

void UserAssignablePage::reset_rows_sent()
{
    for (std::size_t k = 0; k < sent_choices_.size(); ++k) {
        CheckBox* box = wiring_.Check[k];
        DropDown* choice = wiring_.Combo[k];
        const int taken = box->value() ? choice->listIndex() : -1;
        if (sent_choices_[k] < 0 || taken != sent_choices_[k])
            continue;
        box->setValue(false);
        choice->setShownText(no_choice_text);
    }
    sent_choices_.fill(-1);
    // What is still taken counts for the next WRITE.
    int taken_rows = 0;
    for (const CheckBox* box : wiring_.Check)
        taken_rows += box->value() ? 1 : 0;
    assigned_byte_count_ = uint8_t(2 * taken_rows);
}

bool UserAssignablePage::take_reply(const QByteArray& reply)
{
    const uint8_t function = reply.size() > 7 ? uint8_t(reply[7]) : 0;
    if (function == modbus::write_multiple_registers) {
        // Committed before the box announces it.
        reset_rows_sent();
        update_write_button();
        message_box::show(setup_texts::success, page_title);
        return true;
    }
    if (function == (modbus::write_multiple_registers | modbus::exception_flag)) {
        update_write_button();
        wiring_.show_exception_response();
        return true;
    }
    return false;
}

void UserAssignablePage::answer_apart(const QByteArray& reply)
{
    const uint8_t function = reply.size() > 7 ? uint8_t(reply[7]) : 0;
    update_write_button();
    if (function & modbus::exception_flag)
        message_box::show(modbus::exception_text(reply.size() > 8 ? uint8_t(reply[8]) : 0), "Exception");
    else
        message_box::show(setup_texts::success, page_title);
}

void UserAssignablePage::write_ended_unanswered()
{
    update_write_button();
    message_box::show("DEVICE DISCONNECTED", page_title);
}
