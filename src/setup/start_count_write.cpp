// The energy start counts of the DR62XX meters: 32-bit counts that the page
// checks against a limit read from the meter when the entry is picked, then
// writes in two steps, first the value 1 (twice) and, once the meter has taken
// it, the count. The write runs to its end whatever the operator does
// meanwhile: what is asked for in between goes out after it.
#include <cmath>
#include <limits>

#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "setup/parameter_4x_page.h"
#include "setup/parameter_4x_table.h"
#include "setup/setup_texts.h"

namespace {
// Energy digit counts whose limit 10^digits - 1 still fits a 32-bit count.
constexpr uint8_t max_energy_digits = 9;
}  // namespace

void Parameter4xPage::start_count_branch(int index)
{
    wiring_.read_select.setEnabled(false);
    wiring_.write_select.setValue(true);
    if (count_write_) {
        run_after_write([this, index] { send_limit_read(index); });
        return;
    }
    send_limit_read(index);
}

void Parameter4xPage::send_limit_read(int index)
{
    // The limit read replaces any read the page was still waiting for.
    if (wiring_.page_shown())
        wiring_.abandon_setup_replies();
    const uint16_t limit = parameter_4x_entry_at(wiring_.meter_connected, index)->limit_register;
    wiring_.ensure_tcp_link();
    // Its answer is taken by the page alone, before the steps of any other
    // request, whatever page is shown by then: it needs no flag of theirs.
    if (send(modbus::read_request(modbus::read_holding_registers, limit, 2), purpose::limit_read, true) == 0) {
        // Not sent: the page is reset, and no later reply is taken for it.
        setup_frame_failed();
    }
}

void Parameter4xPage::start_count_write(const QString& typed)
{
    if (energy_output_code_ == 1)
        overflow_count_limit_ = 99999999;
    else if (energy_output_code_ == 2)
        overflow_count_limit_ = 99999;
    else if (energy_output_code_ == 3)
        overflow_count_limit_ = 99;

    bool is_number = false;
    const double number = setup_number(typed, &is_number);
    if (!is_number) {
        refuse_4x_value(setup_texts::not_numeric);
        return;
    }
    const double count = std::nearbyint(number);  // a half to the even neighbour
    if (count < 0 || count > double(std::numeric_limits<int32_t>::max())) {
        refuse_4x_value(setup_texts::out_of_range);
        return;
    }
    entered_count_ = int32_t(count);

    // Ten digits or more give a limit beyond any 32-bit count: no start count is written then.
    const bool start_limit_known = energy_digits_ <= max_energy_digits;
    if (start_limit_known)
        start_count_limit_ = int32_t(std::lround(std::pow(10.0, energy_digits_))) - 1;
    const bool within_limit = wiring_.address_4x >= 812 ? entered_count_ <= overflow_count_limit_
                                                        : start_limit_known && entered_count_ <= start_count_limit_;
    if (!within_limit) {
        refuse_4x_value(setup_texts::illegal_data_value);
        return;
    }

    // Replaces what the page was waiting for, when the page is the one shown.
    if (wiring_.page_shown())
        wiring_.abandon_setup_replies();
    wiring_.longTobyte(1);
    const QByteArray frame = write_4x_frame();
    if (send(frame, purpose::count_value_one, true) == 0) {
        setup_frame_failed();
        return;
    }
    // From here on the meter may hold 1: the write goes on to its end.
    count_write_ = count_write{uint16_t(wiring_.address_4x), entered_count_};
    count_write_->moved_on = !wiring_.page_shown();
    if (send(frame, purpose::count_value_one, true) == 0) {
        end_count_write_unconfirmed();
        setup_frame_failed();
        return;
    }
    // Each request has its own deadline: the watchdog guards none of them.
    stop_guard();
}

// The two value-1 requests are one write sent twice: the first of them the
// meter takes starts the count; the count's own answer is the result.
void Parameter4xPage::count_write_answer(purpose step, answer_kind kind, uint8_t code)
{
    count_write& write = *count_write_;
    if (step == purpose::count_value) {
        if (kind == answer_kind::other) {
            end_count_write_unconfirmed();
            report_unconfirmed();
        } else {
            finish_count_write(kind, code);
        }
        return;
    }
    if (kind == answer_kind::echo) {
        send_count();
        return;
    }
    if (kind == answer_kind::refused)
        ++write.value_one_refused;
    if (awaited(purpose::count_value_one) > 0)
        return;
    // Refused twice, the old count stands; an answer that tells nothing
    // leaves the meter's count unknown.
    if (write.value_one_refused == 2) {
        finish_count_write(answer_kind::refused, code);
    } else {
        end_count_write_unconfirmed();
        report_unconfirmed();
    }
}

void Parameter4xPage::send_count()
{
    count_write& write = *count_write_;
    wiring_.address_4x = int16_t(write.reg);
    wiring_.longTobyte(write.count);
    // The other value-1 request's answer is no news now.
    give_up_all(purpose::count_value_one);
    if (send(write_4x_frame(), purpose::count_value, true) == 0) {
        end_count_write_unconfirmed();
        setup_frame_failed();
    }
}

void Parameter4xPage::finish_count_write(answer_kind result, uint8_t code)
{
    // A status text of a page not shown would stop the watchdog of the page shown.
    const bool moved_on = count_write_->moved_on || !wiring_.page_shown();
    give_up_all(purpose::count_value_one);
    count_write_.reset();
    if (result == answer_kind::echo) {
        if (!moved_on)
            wiring_.transaction.setText(setup_texts::success);
    } else if (!moved_on) {
        wiring_.transaction.setText(modbus::exception_text(code));
    }
    holding_request_answered();
    // What waited for the write goes on before the box announces the refusal.
    run_deferred();
    if (result != answer_kind::echo && moved_on)
        show_refusal(code);
}

void Parameter4xPage::end_count_write_unconfirmed()
{
    if (!count_write_)
        return;
    give_up_all(purpose::count_value_one);
    give_up_all(purpose::count_value);
    count_write_.reset();
    // Asked for on a page that is reset now.
    after_write_.clear();
    start_count_unconfirmed_ = true;
}

void Parameter4xPage::report_unconfirmed()
{
    report_disconnected();
}

void Parameter4xPage::run_after_write(std::function<void()> request)
{
    after_write_.push_back(std::move(request));
}

void Parameter4xPage::run_deferred()
{
    // In the order asked for; a start-count write among them holds back the
    // rest in its turn, and so does a limit read: a count is checked against
    // the limit read for it.
    while (!count_write_ && !limit_read_pending() && !after_write_.empty()) {
        const std::function<void()> next = std::move(after_write_.front());
        after_write_.pop_front();
        next();
    }
    // Whatever is still queued was asked for after that write's SEND.
    if (count_write_ && !after_write_.empty())
        count_write_->moved_on = true;
}
