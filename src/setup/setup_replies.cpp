// Replies to the 4x page's own requests that need more than one reply or
// more than a status text: the limit read of a start count and the
// start-count write with its three echoes; and the value of a plain read.
#include <algorithm>
#include <cmath>

#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "setup/parameter_4x_page.h"
#include "setup/parameter_4x_table.h"
#include "setup/setup_texts.h"

namespace {
uint8_t limit_byte(double value)
{
    if (std::isnan(value))
        return 255;
    return uint8_t(std::clamp(std::nearbyint(value), 0.0, 255.0));
}
}  // namespace

bool Parameter4xPage::reply_pending() const
{
    return limit_register_read_ != 0 || long_write_waiting_ != long_write_step::idle;
}

void Parameter4xPage::abandon_replies()
{
    limit_register_read_ = 0;
    limit_read_pending_ = false;
    success_text_suppressed_ = false;
    end_long_write();
}

bool Parameter4xPage::take_success_text_suppressed()
{
    const bool suppressed = success_text_suppressed_;
    success_text_suppressed_ = false;
    return suppressed;
}

void Parameter4xPage::store_start_count_limit(double value)
{
    if (limit_register_read_ == overflow_count_limit_register)
        energy_output_code_ = limit_byte(value);
    else if (limit_register_read_ == start_count_limit_register)
        energy_digits_ = limit_byte(value);
}

void Parameter4xPage::value_read(double value, const QString& text)
{
    if (wiring_.write_4x_data) {
        if (limit_read_pending_) {
            store_start_count_limit(value);
            limit_read_pending_ = false;
        }
        wiring_.enter_4x_value.setText("");
    } else if (limit_read_pending_) {
        limit_read_pending_ = false;
        store_start_count_limit(value);
    } else {
        wiring_.enter_4x_value.setText(text);
    }
}

bool Parameter4xPage::take_reply(const QByteArray& reply)
{
    if (!reply_pending())
        return false;
    const uint8_t function = reply.size() > 7 ? uint8_t(reply[7]) : 0;
    const int start = reply.size() > 9 ? (uint8_t(reply[8]) << 8) | uint8_t(reply[9]) : -1;

    if (limit_register_read_ != 0) {
        const bool value_reply = function == modbus::read_holding_registers;
        const bool refused = function == (modbus::read_holding_registers | modbus::exception_flag);
        if (!value_reply && !refused) {
            wiring_.abandon_setup_replies();
            return false;
        }
        // A value reply has already been stored as the limit by the value step.
        if (refused)
            wiring_.show_exception_response();
        wiring_.abandon_setup_replies();
        wiring_.set_holding_request(false);
        return true;
    }

    const bool echo = function == modbus::write_multiple_registers && start == long_write_register_;
    if (echo) {
        switch (long_write_waiting_) {
        case long_write_step::first_echo:
            // The meter took the value 1: now the count itself.
            long_write_second_ = true;
            wiring_.write_4x_data = true;
            write_4x(QString::number(long_write_index_));
            long_write_second_ = false;
            return true;
        case long_write_step::duplicate_echo:
            // The echo of the second value-1 frame; the count's own write is
            // still in flight and is still guarded.
            long_write_waiting_ = long_write_step::count_echo;
            wiring_.Timer4.setEnabled(true);
            return true;
        case long_write_step::count_echo:
        case long_write_step::idle:
            end_long_write();
            wiring_.set_holding_request(false);
            wiring_.transaction.setText(setup_texts::success);
            return true;
        }
    }
    if (function == (modbus::write_multiple_registers | modbus::exception_flag)) {
        end_long_write();
        wiring_.set_holding_request(true);  // reported where the 4x page's requests are
        wiring_.show_exception_response();
        wiring_.set_holding_request(false);
        return true;
    }
    end_long_write();
    return false;
}
