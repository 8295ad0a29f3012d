// Replies to the set-up pages' own requests that need more than one reply or
// more than a status text: the limit read of a start count, the start-count
// write with its three echoes, and the assignment write.
#include <algorithm>
#include <cmath>

#include "meter_link/main_window.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_table.h"
#include "setup/setup_texts.h"

namespace {
constexpr uint8_t write_multiple = 16;
constexpr uint8_t exception_flag = 0x80;
constexpr uint8_t read_holding = 3;

uint8_t limit_byte(double value)
{
    if (std::isnan(value))
        return 255;
    return uint8_t(std::clamp(std::nearbyint(value), 0.0, 255.0));
}
}  // namespace

bool MainWindow::setup_reply_pending() const
{
    return limit_register_read != 0 || long_write_waiting != long_write_step::idle || assignment_write_pending;
}

void MainWindow::abandon_setup_replies()
{
    limit_register_read = 0;
    limit_read_pending = false;
    success_text_suppressed = false;
    end_long_write();
    assignment_write_pending = false;
}

void MainWindow::store_start_count_limit(double value)
{
    if (limit_register_read == overflow_count_limit_register)
        energy_output_code = limit_byte(value);
    else if (limit_register_read == start_count_limit_register)
        energy_digits = limit_byte(value);
}

bool MainWindow::take_setup_reply()
{
    if (!setup_reply_pending())
        return false;
    const QByteArray reply = sockMain->getData();
    const uint8_t function = reply.size() > 7 ? uint8_t(reply[7]) : 0;
    const int start = reply.size() > 9 ? (uint8_t(reply[8]) << 8) | uint8_t(reply[9]) : -1;

    if (limit_register_read != 0) {
        const bool value_reply = function == read_holding;
        const bool refused = function == (read_holding | exception_flag);
        if (!value_reply && !refused) {
            abandon_setup_replies();
            return false;
        }
        // A value reply has already been stored as the limit by the value step.
        if (refused)
            show_exception_response();
        abandon_setup_replies();
        holding_request = false;
        return true;
    }

    if (long_write_waiting != long_write_step::idle) {
        const bool echo = function == write_multiple && start == long_write_register;
        if (echo) {
            switch (long_write_waiting) {
            case long_write_step::first_echo:
                // The meter took the value 1: now the count itself.
                long_write_second = true;
                write_4x_data = true;
                write_4x(QString::number(long_write_index));
                long_write_second = false;
                return true;
            case long_write_step::duplicate_echo:
                // The echo of the second value-1 frame; the count's own write is
                // still in flight and is still guarded.
                long_write_waiting = long_write_step::count_echo;
                Timer4->setEnabled(true);
                return true;
            case long_write_step::count_echo:
            case long_write_step::idle:
                end_long_write();
                holding_request = false;
                transaction->setText(setup_texts::success);
                return true;
            }
        }
        if (function == (write_multiple | exception_flag)) {
            end_long_write();
            holding_request = true;  // reported where the 4x page's requests are
            show_exception_response();
            holding_request = false;
            return true;
        }
        end_long_write();
        return false;
    }

    // The assignment write.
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
