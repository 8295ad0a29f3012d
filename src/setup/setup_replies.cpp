// Replies to the 4x page's own requests that need more than a status text:
// the limit read of a start count, the value of a plain read, the answers to
// a start-count write's requests and to writes the page has moved on from;
// and what ends a write that gets no answer.
#include <algorithm>
#include <cmath>

#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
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
    return limit_register_read_ != 0;
}

void Parameter4xPage::abandon_replies()
{
    limit_register_read_ = 0;
    limit_read_ = 0;
    read_ = 0;
    limit_read_pending_ = false;
    success_text_suppressed_ = false;
    moved_on();
}

void Parameter4xPage::moved_on()
{
    for (sent_write& sent : sent_writes_)
        sent.moved_on = true;
    if (count_write_)
        count_write_->moved_on = true;
}

void Parameter4xPage::give_up_reads(bool limit_read_kept)
{
    auto give_up = [this, limit_read_kept] {
        if (!limit_read_kept || !limit_read_pending_)
            wiring_.abandon_setup_replies();
    };
    give_up();
    if (!after_write_.empty())
        run_after_write(give_up);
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
    const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
    if (!header || header->transaction != limit_read_)
        return false;
    const bool value_reply = header->function == modbus::read_holding_registers;
    const bool refused = header->function == (modbus::read_holding_registers | modbus::exception_flag);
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

bool Parameter4xPage::take_write_answer(const QByteArray& reply)
{
    const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
    if (!header || (!count_write_ && sent_writes_.empty()))
        return false;
    const uint16_t transaction = header->transaction;
    const uint8_t code = reply.size() > 8 ? uint8_t(reply[8]) : 0;
    if (count_write_) {
        const count_write& write = *count_write_;
        if (transaction == write.count_request || transaction == write.value_one[0] ||
            transaction == write.value_one[1]) {
            // Only the echo of the register written tells that the meter took it.
            const int start = reply.size() > 9 ? (uint8_t(reply[8]) << 8) | uint8_t(reply[9]) : -1;
            answer_kind kind = answer_kind::other;
            if (header->function == (modbus::write_multiple_registers | modbus::exception_flag))
                kind = answer_kind::refused;
            else if (header->function == modbus::write_multiple_registers && start == write.reg)
                kind = answer_kind::echo;
            count_write_answer(transaction, kind, code);
            return true;
        }
    }
    const auto sent = std::find_if(sent_writes_.begin(), sent_writes_.end(),
                                   [transaction](const sent_write& write) { return write.transaction == transaction; });
    if (sent == sent_writes_.end())
        return false;
    const bool moved_on = sent->moved_on;
    sent_writes_.erase(sent);
    // Answered before the operator moved on: the usual steps report it.
    if (!moved_on)
        return false;
    // Its success is no news any more; its refusal still is.
    if (header->function & modbus::exception_flag)
        show_refusal(code);
    return true;
}

void Parameter4xPage::show_refusal(uint8_t code)
{
    message_box::show(modbus::exception_text(code), "Exception");
}

void Parameter4xPage::keep_guarding()
{
    // What is no longer in flight is forgotten: transaction ids come round again.
    std::erase_if(sent_writes_, [this](const sent_write& sent) { return !wiring_.in_flight(sent.transaction); });
    if (read_ != 0 && !wiring_.in_flight(read_))
        read_ = 0;
    const bool awaited =
        count_write_ || !sent_writes_.empty() || read_ != 0 || (limit_read_ != 0 && wiring_.in_flight(limit_read_));
    if (awaited)
        wiring_.Timer4.setEnabled(true);
}

bool Parameter4xPage::awaits_write() const
{
    return count_write_.has_value() || std::any_of(sent_writes_.begin(), sent_writes_.end(), [this](const sent_write& sent) {
               return wiring_.in_flight(sent.transaction);
           });
}

void Parameter4xPage::write_timed_out()
{
    end_count_write_unconfirmed();
    sent_writes_.clear();
}

void Parameter4xPage::link_given_up()
{
    if (!count_write_)
        return;
    end_count_write_unconfirmed();
    report_unconfirmed();
}

QString Parameter4xPage::kept_status_text() const
{
    return start_count_unconfirmed_ ? setup_texts::start_count_unconfirmed : QString();
}

Parameter4xPage::long_write_step Parameter4xPage::long_write_waiting() const
{
    if (!count_write_)
        return long_write_step::idle;
    return count_write_->count_request != 0 ? long_write_step::count : long_write_step::value_one;
}
