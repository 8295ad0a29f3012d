// The energy start counts of the DR62XX meters: 32-bit counts that the page
// checks against a limit read from the meter when the entry is picked, then
// writes in two steps, first the value 1 and, on its echo, the count.
#include <cmath>
#include <limits>

#include "platform/controls.h"
#include "platform/interval_timer.h"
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
    wiring_.set_holding_request(true);
    wiring_.length = 2;
    // The limit read replaces any reply the page was still waiting for.
    wiring_.abandon_setup_replies();
    const uint16_t limit = parameter_4x_entry_at(wiring_.meter_connected, index)->limit_register;
    wiring_.send_query(int16_t(limit), 2);
    // Not sent: the failure handling has already reset the page, and no later
    // reply may be taken for this read.
    if (!wiring_.request_in_flight())
        return;
    limit_register_read_ = limit;
    limit_read_pending_ = true;
    success_text_suppressed_ = true;
}

void Parameter4xPage::start_count_write()
{
    if (energy_output_code_ == 1)
        overflow_count_limit_ = 99999999;
    else if (energy_output_code_ == 2)
        overflow_count_limit_ = 99999;
    else if (energy_output_code_ == 3)
        overflow_count_limit_ = 99;

    // The second step writes the count checked at SEND, whatever the box holds by then.
    const bool second_step = long_write_second_;
    if (!second_step) {
        bool is_number = false;
        const double typed = setup_number(wiring_.enter_4x_value.text(), &is_number);
        if (!is_number) {
            refuse_4x_value(setup_texts::not_numeric);
            return;
        }
        const double count = std::nearbyint(typed);  // a half to the even neighbour
        if (count < 0 || count > double(std::numeric_limits<int32_t>::max())) {
            refuse_4x_value(setup_texts::out_of_range);
            return;
        }
        entered_count_ = int32_t(count);
    }

    // Ten digits or more give a limit beyond any 32-bit count: no start count is written then.
    const bool start_limit_known = energy_digits_ <= max_energy_digits;
    if (start_limit_known)
        start_count_limit_ = int32_t(std::lround(std::pow(10.0, energy_digits_))) - 1;
    const bool within_limit = wiring_.address_4x >= 812 ? entered_count_ <= overflow_count_limit_
                                                        : start_limit_known && entered_count_ <= start_count_limit_;
    if (!within_limit) {
        end_long_write();
        refuse_4x_value(setup_texts::illegal_data_value);
        return;
    }

    // An echo carries no register values: nothing of it is decoded into the value box.
    wiring_.length = 0;
    if (!second_step) {
        wiring_.abandon_setup_replies();  // replaced by this write
        wiring_.longTobyte(1);
        const QByteArray frame = write_4x_frame();
        if (!wiring_.send_frame(frame)) {
            setup_frame_failed();
            return;
        }
        long_write_register_ = uint16_t(wiring_.address_4x);
        long_write_waiting_ = long_write_step::first_echo;
        if (!wiring_.send_frame(frame)) {
            setup_frame_failed();
            return;
        }
    } else {
        wiring_.longTobyte(entered_count_);
        if (!wiring_.send_frame(write_4x_frame())) {
            setup_frame_failed();
            return;
        }
        long_write_waiting_ = long_write_step::duplicate_echo;
    }
    wiring_.Timer4.setEnabled(true);
}

void Parameter4xPage::end_long_write()
{
    long_write_waiting_ = long_write_step::idle;
}
