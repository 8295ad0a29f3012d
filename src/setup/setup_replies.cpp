// Replies to the 4x page's own requests that need more than a status text:
// the limit read of a start count, the value of a plain read, the answers to
// a start-count write's requests and to writes the page has moved on from;
// and what ends a write that gets no answer.
#include <algorithm>
#include <cmath>

#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"
#include "modbus/request_tracker.h"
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

std::vector<uint16_t> Parameter4xPage::requests_of_page(const std::function<bool(const modbus::request_record&)>& which) const
{
    std::vector<uint16_t> found;
    for (const modbus::request_record& record : wiring_.requests().records())
        if (!record.orphan && record.owner == modbus::request_owner::parameter_4x && which(record))
            found.push_back(record.transaction);
    return found;
}

int Parameter4xPage::awaited(purpose what) const
{
    return int(requests_of_page([what](const modbus::request_record& record) {
        return record.purpose == uint8_t(what);
    }).size());
}

bool Parameter4xPage::limit_read_pending() const
{
    return awaited(purpose::limit_read) > 0;
}

int Parameter4xPage::requests_awaited() const
{
    return int(requests_of_page([](const modbus::request_record& record) {
        return record.guard == modbus::request_guard::own_deadline;
    }).size());
}

void Parameter4xPage::give_up_all(purpose what)
{
    for (uint16_t transaction :
         requests_of_page([what](const modbus::request_record& record) { return record.purpose == uint8_t(what); }))
        wiring_.give_up(transaction);
}

void Parameter4xPage::abandon_replies()
{
    // A SEND that waited for the limit read given up now was asked for an
    // entry the page has left (unless a start-count write still runs, whose
    // queue it is).
    if (limit_read_pending() && !count_write_)
        after_write_.clear();
    give_up_all(purpose::limit_read);
    give_up_all(purpose::replaceable);
    moved_on();
}

void Parameter4xPage::moved_on()
{
    // The writes sent so far go on to their answer with deadlines of their own.
    for (uint16_t transaction : requests_of_page([](const modbus::request_record& record) {
             return record.purpose == uint8_t(purpose::write) && record.guard == modbus::request_guard::watchdog;
         }))
        wiring_.keep_awaiting(transaction, deadline_ms_);
    if (count_write_)
        count_write_->moved_on = true;
}

void Parameter4xPage::give_up_reads(bool limit_read_kept)
{
    auto give_up = [this, limit_read_kept] {
        if (!limit_read_kept || !limit_read_pending())
            wiring_.abandon_setup_replies();
    };
    give_up();
    if (!after_write_.empty())
        run_after_write(give_up);
}

void Parameter4xPage::value_read(double, const QString& text)
{
    // The limit comes from the limit read's own answer alone (take_answer):
    // no other reply's value is taken for it.
    if (wiring_.write_4x_data)
        wiring_.enter_4x_value.setText("");
    else if (!limit_read_pending())
        wiring_.enter_4x_value.setText(text);
}

void Parameter4xPage::take_answer(const modbus::request_record& answered, const QByteArray& reply)
{
    const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
    const uint8_t function = header ? header->function : 0;
    const uint8_t code = reply.size() > 8 ? uint8_t(reply[8]) : 0;
    const bool refused = function & modbus::exception_flag;
    switch (purpose(answered.purpose)) {
    case purpose::limit_read: {
        // Its value is the limit, whatever page is shown; a refusal is
        // reported where the page's requests are, once what waited for the
        // limit has gone on.
        if (function == modbus::read_holding_registers && reply.size() >= 13) {
            const double limit = wiring_.IEEE32toDouble(uint8_t(reply[9]), uint8_t(reply[10]), uint8_t(reply[11]),
                                                        uint8_t(reply[12]));
            if (answered.start() == overflow_count_limit_register)
                energy_output_code_ = limit_byte(limit);
            else if (answered.start() == start_count_limit_register)
                energy_digits_ = limit_byte(limit);
        }
        const bool shown = wiring_.page_shown();
        if (refused && shown)
            wiring_.transaction.setText(modbus::exception_text(code));
        run_deferred();
        if (refused && !shown)
            show_refusal(code);
        return;
    }
    case purpose::count_value_one:
    case purpose::count_value: {
        if (!count_write_)
            return;
        // Only the echo of the register written tells that the meter took it.
        answer_kind kind = answer_kind::other;
        if (function == (modbus::write_multiple_registers | modbus::exception_flag))
            kind = answer_kind::refused;
        else if (function == modbus::write_multiple_registers && answered.start() == count_write_->reg)
            kind = answer_kind::echo;
        count_write_answer(purpose(answered.purpose), kind, code);
        return;
    }
    case purpose::write:
    case purpose::replaceable:
        // Moved on from: its success is no news any more; its refusal still is.
        if (refused)
            show_refusal(code);
        return;
    }
}

void Parameter4xPage::show_refusal(uint8_t code)
{
    message_box::show(modbus::exception_text(code), "Exception");
}

bool Parameter4xPage::awaits_answer() const
{
    return requests_awaited() > 0;
}

void Parameter4xPage::end_awaited()
{
    // Silently: the caller closes their link and tells the operator.
    for (purpose what : {purpose::write, purpose::limit_read, purpose::count_value_one, purpose::count_value,
                         purpose::replaceable})
        give_up_all(what);
    after_write_.clear();
    end_count_write_unconfirmed();
}

void Parameter4xPage::link_given_up()
{
    if (awaits_answer())
        wiring_.end_own_requests();
}

void Parameter4xPage::requests_ended(const std::vector<modbus::request_record>& ended, modbus::request_end how)
{
    // On this page a request ends as any unanswered one ends here.
    if (how == modbus::request_end::deadline && wiring_.page_shown()) {
        qCInfo(link_log, "4x request %u unanswered at its own deadline on its page", unsigned(ended.front().transaction));
        holding_request_answered();
        wiring_.expire_on_page();
        return;
    }
    if (how == modbus::request_end::link_lost) {
        // Everything the page awaited ends with its link, told by one box.
        end_awaited();
        report_disconnected();
        return;
    }
    // Elsewhere the link, polling and the log stay as they are: the request
    // alone is given up, and what it leaves is committed before the box.
    for (const modbus::request_record& record : ended) {
        switch (purpose(record.purpose)) {
        case purpose::limit_read:
            // What waited for the limit was asked on a page that no longer shows it.
            after_write_.clear();
            report_disconnected();
            break;
        case purpose::count_value_one:
        case purpose::count_value:
            if (count_write_)
                count_write_answer(purpose(record.purpose), answer_kind::other, 0);
            break;
        case purpose::write:
        case purpose::replaceable:
            report_disconnected();
            break;
        }
    }
}

void Parameter4xPage::end_limit_read()
{
    give_up_all(purpose::limit_read);
}

void Parameter4xPage::report_disconnected()
{
    holding_request_answered();
    // The status box of a page not shown keeps its text: its change would
    // stop the watchdog of the page shown. The page shows the notice when entered.
    if (wiring_.page_shown()) {
        wiring_.enter_4x_value.setText("");
        wiring_.transaction.setText(kept_status_text());
    }
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
}

QString Parameter4xPage::kept_status_text() const
{
    return start_count_unconfirmed_ ? setup_texts::start_count_unconfirmed : QString();
}

Parameter4xPage::long_write_step Parameter4xPage::long_write_waiting() const
{
    if (!count_write_)
        return long_write_step::idle;
    return awaited(purpose::count_value) > 0 ? long_write_step::count : long_write_step::value_one;
}
