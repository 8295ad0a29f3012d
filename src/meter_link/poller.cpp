// The polling tick: one read per tick of the polling kind chosen, never while
// a request is outstanding. The assignment read of Timer5, its read-back, and
// the display of the twenty mapped values and the log of their loss.
#include "meter_link/poller.h"

#include "catalogue/register_catalogue.h"
#include "meter_link/float_reading.h"
#include "meter_link/meter_types.h"
#include "meter_link/polling_schedules.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"

#include <algorithm>

namespace {
constexpr int poll_interval_ms = 150;
constexpr int mapped_interval_ms = 500;
constexpr int poll_watchdog_ms = 13000;

// Schedule of the polling kind, for the cell of a reply's first value.
const polling_schedule* schedule_of_kind(bool long_energy, bool harmonics, int meter_code)
{
    if (long_energy)
        return &energy_schedule();
    if (harmonics)
        return &harmonics_schedule();
    return measurement_schedule(meter_code);
}
}  // namespace

Poller::Poller(Wiring wiring) : wiring_(std::move(wiring)) {}

Poller::tick_kind Poller::tick()
{
    Wiring& w = wiring_;
    if (poll_long_energy_ || poll_harmonics_) {
        w.Timer1.setInterval(poll_interval_ms);
        if (!w.connection_status || !polling_enabled_)
            return tick_kind::harmonics_or_energy;
        w.ensure_tcp_link();
        if (w.data_recieve)
            return tick_kind::harmonics_or_energy;
        w.data_recieve = true;
        if (poll_long_energy_)
            auto_polling_long();
        else
            auto_polling_harm();
        arm_poll_watchdog();
        return tick_kind::harmonics_or_energy;
    }

    if (poll_normal_data_) {
        w.Timer1.setInterval(poll_interval_ms);
        if (w.connection_status && polling_enabled_) {
            w.ensure_tcp_link();
            if (!w.data_recieve) {
                w.data_recieve = true;
                auto_polling();
                arm_poll_watchdog();
            }
        }
        return tick_kind::normal_data;
    }

    w.ensure_tcp_link();
    w.Timer1.setInterval(mapped_interval_ms);
    if (w.data_recieve)
        return tick_kind::mapped_data;
    w.data_recieve = true;
    mapping_request_ = false;
    send_mapped_data_read();
    return tick_kind::mapped_data;
}

void Poller::assignment_tick()
{
    Wiring& w = wiring_;
    // The assignment read serves the polled pages. Left running into a page
    // without polling (DISCONNECT arms it), it would go out as the search
    // broadcast or take the place of the page's own read.
    if (w.data_recieve || !w.polled_page_shown()) {
        w.Timer5.setEnabled(false);
        return;
    }
    w.data_recieve = true;
    mapping_request_ = true;
    w.send_query(0, 0);
    mapping_reply_pending_ = true;
    mapping_index_ = 0;
    mapping_byte_offset_ = 0;
    w.value_column = 2;
}

// Only while the step left a request outstanding: after an end step, or a
// failed send that ended the session, a watchdog would later write time-out
// rows for a request that was never sent.
void Poller::arm_poll_watchdog()
{
    if (!wiring_.data_recieve)
        return;
    wiring_.Timer4.setInterval(poll_watchdog_ms);
    wiring_.Timer4.setEnabled(true);
}

void Poller::send_mapped_data_read()
{
    Wiring& w = wiring_;
    const uint16_t map_start = is_DR62XX_family(w.meter_connected) ? 0x0400 : 0x0200;
    const QByteArray request = modbus::read_request(modbus::read_input_registers, map_start, 40);
    // Its answer fills the twenty slots from the first.
    mapped_value_count_ = 0;
    w.Timer4.setInterval(poll_watchdog_ms);
    w.Timer4.setEnabled(true);
    if (!w.send_mapped_read(request))
        w.mapped_read_failed();
}

void Poller::auto_polling()
{
    poll_reply_pending_ = true;
    if (const polling_schedule* schedule = measurement_schedule(wiring_.meter_connected))
        run_schedule_step(*schedule);
}

void Poller::auto_polling_harm()
{
    poll_reply_pending_ = true;
    run_schedule_step(harmonics_schedule());
}

void Poller::auto_polling_long()
{
    poll_reply_pending_ = true;
    run_schedule_step(energy_schedule());
}

void Poller::run_schedule_step(const polling_schedule& schedule)
{
    Wiring& w = wiring_;
    // Past the end step (a schedule of another page left it there) the cycle
    // starts again; 0 stays "stopped".
    if (poll_step_ > schedule.end_step())
        poll_step_ = 1;
    if (const poll_block* block = schedule.block_at(poll_step_)) {
        w.value_column = block->value_column;
        w.value_row = block->first_row;
        w.starting_address = int16_t(block->start_offset);
        w.send_query(w.starting_address, uint8_t(block->register_count));
        if (block->blink)
            blink();
    } else if (poll_step_ == schedule.end_step()) {
        blink();
        poll_step_ = 1;
        w.data_recieve = false;
    }
}

void Poller::blink()
{
    if (!blink_state_ && !wiring_.link_down) {
        blink_state_ = true;
        wiring_.show_activity(true);
    } else {
        blink_state_ = false;
        wiring_.show_activity(false);
    }
}

void Poller::skip_poll_step()
{
    // 0 means stopped; a step past the end step is taken as step 1 by the
    // schedule, so the cap only keeps the byte from wrapping to 0.
    if (poll_step_ != 0 && poll_step_ < 255)
        ++poll_step_;
}

// ---- sessions, page modes and the option buttons -------------------------------

void Poller::start_session()
{
    poll_step_ = 1;
    polling_enabled_ = true;
    poll_reply_pending_ = true;
}

void Poller::stop_polling(uint8_t resting_step)
{
    wiring_.Timer1.setEnabled(false);
    poll_step_ = resting_step;
    poll_reply_pending_ = false;
}

void Poller::poll_measurements(bool mapped)
{
    poll_normal_data_ = !mapped;
    mapping_reply_pending_ = mapped;
    poll_harmonics_ = false;
    poll_long_energy_ = false;
}

void Poller::poll_harmonics_or_energy(bool long_energy)
{
    poll_long_energy_ = long_energy;
    poll_harmonics_ = !long_energy;
    poll_normal_data_ = false;
    mapping_reply_pending_ = false;
}

void Poller::stop_harmonics_and_energy()
{
    poll_harmonics_ = false;
    poll_long_energy_ = false;
}

void Poller::set_kinds(bool normal_data, bool harmonics, bool long_energy)
{
    poll_normal_data_ = normal_data;
    poll_harmonics_ = harmonics;
    poll_long_energy_ = long_energy;
}

void Poller::choose_normal_data()
{
    poll_normal_data_ = true;
    poll_harmonics_ = false;
    poll_long_energy_ = false;
    mapping_reply_pending_ = false;
    mapped_value_count_ = 0;
    poll_step_ = 1;
    wiring_.Timer1.setEnabled(true);
}

void Poller::choose_mapped_data()
{
    mapping_reply_pending_ = true;
    poll_normal_data_ = false;
    mapped_value_count_ = 0;
}

void Poller::read_assignment_block()
{
    mapping_request_ = true;
    wiring_.send_query(0, 0);
    mapping_reply_pending_ = true;
}

// ---- the receive handler's steps -----------------------------------------------

void Poller::first_cell_of_reply()
{
    Wiring& w = wiring_;
    if (const polling_schedule* schedule = schedule_of_kind(poll_long_energy_, poll_harmonics_, w.meter_connected)) {
        if (const poll_block* block = schedule->block_at(poll_step_)) {
            w.value_row = block->first_row;
            w.value_column = block->value_column;
        }
        if (poll_step_ == schedule->end_step())
            poll_step_ = 1;
    }
}

void Poller::advance_on_reply()
{
    if (poll_reply_pending_ && wiring_.connection_status && wiring_.Timer1.isEnabled()
        && (poll_normal_data_ || poll_harmonics_ || poll_long_energy_))
        skip_poll_step();
}

void Poller::start_assignment_intake()
{
    mapping_index_ = 0;
    mapping_byte_offset_ = 0;
}

// Two slots per pass of the receive handler's value loop. Between CONNECT and
// DISCONNECT it starts polling.
void Poller::assignment_read_back()
{
    Wiring& w = wiring_;
    for (int slot = 0; slot < 2 && mapping_index_ < 20; ++slot) {
        const int word = w.receive_buffer[std::size_t(mapping_byte_offset_ + 9)] * 256
                         + w.receive_buffer[std::size_t(mapping_byte_offset_ + 10)];
        mapped_addresses_[mapping_index_] = uint16_t(word);
        if (w.assign_combos_from_mapping()) {
            // The whole word goes to the map: one that is no offset of the
            // family selects index 0, as any offset without an entry does.
            if (const std::optional<int> index = w.combo_address_of(word))
                w.combo_value = uint8_t(*index);
            w.combo_assignement(mapping_index_);
        }
        mapping_byte_offset_ = uint8_t(mapping_byte_offset_ + 2);
        ++mapping_index_;
    }
    if (w.connection_status)
        w.Timer1.setEnabled(true);
}

void Poller::mapping_read_refused()
{
    mapping_request_ = false;
    if (wiring_.connection_status)
        wiring_.Timer1.setEnabled(true);
}

void Poller::give_up_mapping_read()
{
    const bool outstanding = mapping_request_ && wiring_.data_recieve;
    mapping_request_ = false;
    // Polling waits for this read alone: left off, nothing would send again.
    if (outstanding && wiring_.connection_status && wiring_.polled_page_shown())
        wiring_.Timer1.setEnabled(true);
}

void Poller::store_mapped_value(double value)
{
    mapped_values_[mapped_value_count_] = value;
    if (mapped_value_count_ < 20)
        ++mapped_value_count_;
}

// "-" in every value cell up to the last named entry, the value in the cell
// of each assigned one.
void Poller::mapped_data_display()
{
    Wiring& w = wiring_;
    list_row_ = 0;
    list_column_ = 2;
    parameter_index_ = 0;

    if (is_meter_code(w.meter_connected)) {
        const register_catalogue& catalogue = catalogue_of(*family_of(w.meter_connected));
        const int named_entries = int(catalogue.choice_list().size());
        const int rows = catalogue.row_count();
        for (int index = 0; index < named_entries; ++index) {
            parameter_index_ = uint8_t(index);
            const catalogue_entry& entry = *catalogue.choice_list()[std::size_t(index)];
            // "-" from the cell after the previous named entry up to this one.
            while (list_column_ <= 10 && !(list_row_ == entry.entry_row && list_column_ == entry.entry_column)) {
                if (list_row_ < rows) {
                    ++list_row_;
                } else {
                    list_row_ = 1;
                    list_column_ = uint8_t(list_column_ + 4);
                }
                w.ListView1.setText(list_row_, list_column_, "-");
            }
            parameter_address_ = int16_t(w.register_address_of(index));
            for (int slot = 0; slot < 20; ++slot) {
                if (mapped_addresses_[std::size_t(slot)] == uint16_t(parameter_address_)) {
                    w.ListView1.setText(w.value_row, w.value_column,
                                        value_cell_text(mapped_values_[std::size_t(slot)]));
                    break;
                }
            }
            // A mapped read sent between sessions is shown, not logged.
            if (w.logging_on() && w.connection_status)
                w.log_value();
        }
    }

    parameter_index_ = 0;
    mapped_value_count_ = 0;
    w.Timer1.setEnabled(false);
    w.Timer5.setEnabled(true);
}

void Poller::log_mapped_values_lost()
{
    Wiring& w = wiring_;
    if (is_meter_code(w.meter_connected)) {
        const auto slots_end = mapped_addresses_.begin() + 20;
        const int named_entries = int(catalogue_of(*family_of(w.meter_connected)).choice_list().size());
        for (int index = 0; index < named_entries; ++index) {
            // The map puts value_row and value_column on the entry's cell,
            // which holds its name.
            const uint16_t address = uint16_t(w.register_address_of(index));
            if (std::find(mapped_addresses_.begin(), slots_end, address) == slots_end)
                continue;
            w.length = 2;
            w.log_value();
        }
    }
    w.length = 0;
}
