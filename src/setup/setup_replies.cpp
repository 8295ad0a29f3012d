// Replies to the 4x page's own requests that need more than a status text:
// the limit read of a start count, the value of a plain read, the answers to
// a start-count write's requests and to writes the page has moved on from;
// and what ends a write that gets no answer.
#include <algorithm>
#include <cmath>

#include "modbus/link_log.h"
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

void Parameter4xPage::abandon_replies()
{
    // A SEND that waited for the limit read given up now was asked for an
    // entry the page has left (unless a start-count write still runs, whose
    // queue it is).
    if (limit_read_pending_ && !count_write_)
        after_write_.clear();
    if (limit_read_ != 0)
        end_deadline(limit_read_);
    limit_register_read_ = 0;
    limit_read_ = 0;
    limit_read_pending_ = false;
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

void Parameter4xPage::store_start_count_limit(double value)
{
    if (limit_register_read_ == overflow_count_limit_register)
        energy_output_code_ = limit_byte(value);
    else if (limit_register_read_ == start_count_limit_register)
        energy_digits_ = limit_byte(value);
}

void Parameter4xPage::value_read(double, const QString& text)
{
    // The limit comes from the limit read's own answer alone (take_answer):
    // no other reply's value is taken for it.
    if (wiring_.write_4x_data)
        wiring_.enter_4x_value.setText("");
    else if (!limit_read_pending_)
        wiring_.enter_4x_value.setText(text);
}

bool Parameter4xPage::take_answer(uint16_t transaction, const QByteArray& reply)
{
    if (transaction == 0 || !deadlines_.contains(transaction))
        return false;
    end_deadline(transaction);
    const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
    const uint8_t function = header ? header->function : 0;
    const uint8_t code = reply.size() > 8 ? uint8_t(reply[8]) : 0;
    if (transaction == limit_read_) {
        // Its value is the limit, whatever page is shown; a refusal is
        // reported where the page's requests are.
        if (function == modbus::read_holding_registers && reply.size() >= 13) {
            store_start_count_limit(wiring_.IEEE32toDouble(uint8_t(reply[9]), uint8_t(reply[10]), uint8_t(reply[11]),
                                                           uint8_t(reply[12])));
        } else if (function & modbus::exception_flag) {
            // Told where the page's requests are told; elsewhere in a box.
            if (wiring_.page_shown())
                wiring_.transaction.setText(modbus::exception_text(code));
            else
                show_refusal(code);
        }
        end_limit_read();
        run_deferred();
        return true;
    }
    if (count_write_) {
        const count_write& write = *count_write_;
        if (transaction == write.count_request || transaction == write.value_one[0] ||
            transaction == write.value_one[1]) {
            // Only the echo of the register written tells that the meter took it.
            const int start = reply.size() > 9 ? (uint8_t(reply[8]) << 8) | uint8_t(reply[9]) : -1;
            answer_kind kind = answer_kind::other;
            if (function == (modbus::write_multiple_registers | modbus::exception_flag))
                kind = answer_kind::refused;
            else if (function == modbus::write_multiple_registers && start == write.reg)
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
    if (function & modbus::exception_flag)
        show_refusal(code);
    return true;
}

void Parameter4xPage::show_refusal(uint8_t code)
{
    message_box::show(modbus::exception_text(code), "Exception");
}

bool Parameter4xPage::awaits_answer() const
{
    return !deadlines_.empty();
}

void Parameter4xPage::end_awaited()
{
    for (const auto& [transaction, timer] : deadlines_) {
        timer->setEnabled(false);
        timer->deleteLater();
        wiring_.give_up(transaction);
    }
    deadlines_.clear();
    if (limit_read_ != 0) {
        limit_read_ = 0;
        end_limit_read();
        after_write_.clear();
    }
    end_count_write_unconfirmed();
    sent_writes_.clear();
}

void Parameter4xPage::link_given_up()
{
    if (!awaits_answer())
        return;
    end_awaited();
    report_disconnected();
}

// ---- deadlines --------------------------------------------------------------------

void Parameter4xPage::start_deadline(uint16_t transaction)
{
    wiring_.set_own_deadline(transaction);
    auto* deadline = new IntervalTimer(QStringLiteral("setup_deadline"), deadline_ms_, true, &wiring_.timer_owner);
    QObject::connect(deadline, &IntervalTimer::Timer, deadline, [this, transaction] { deadline_passed(transaction); });
    deadlines_[transaction] = deadline;
}

void Parameter4xPage::end_deadline(uint16_t transaction)
{
    const auto found = deadlines_.find(transaction);
    if (found == deadlines_.end())
        return;
    // Possibly from its own tick: deleted once that has returned.
    found->second->setEnabled(false);
    found->second->deleteLater();
    deadlines_.erase(found);
}

void Parameter4xPage::deadline_passed(uint16_t transaction)
{
    if (!deadlines_.contains(transaction))
        return;
    qCInfo(link_log, "request %u of the 4x page unanswered at its own deadline", unsigned(transaction));
    // On this page the request ends as any unanswered one ends here.
    if (wiring_.page_shown()) {
        wiring_.expire_on_page();
        return;
    }
    // Elsewhere the link, polling and the log stay as they are: the request
    // alone is given up, and what it leaves is committed before the box.
    end_deadline(transaction);
    wiring_.give_up(transaction);
    if (transaction == limit_read_) {
        end_limit_read();
        // What waited for the limit was asked on a page that no longer shows it.
        after_write_.clear();
        report_disconnected();
        return;
    }
    if (count_write_ && (transaction == count_write_->count_request || transaction == count_write_->value_one[0] ||
                         transaction == count_write_->value_one[1])) {
        count_write_answer(transaction, answer_kind::other, 0);
        return;
    }
    std::erase_if(sent_writes_, [transaction](const sent_write& sent) { return sent.transaction == transaction; });
    report_disconnected();
}

void Parameter4xPage::end_limit_read()
{
    if (limit_read_ != 0)
        end_deadline(limit_read_);
    limit_read_ = 0;
    limit_register_read_ = 0;
    limit_read_pending_ = false;
}

void Parameter4xPage::report_disconnected()
{
    holding_request_answered();
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    // The status box of a page not shown keeps its text: its change would
    // stop the watchdog of the page shown. The page shows the notice when entered.
    if (wiring_.page_shown()) {
        wiring_.enter_4x_value.setText("");
        wiring_.transaction.setText(kept_status_text());
    }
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
