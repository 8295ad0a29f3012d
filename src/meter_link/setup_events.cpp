// Wires the set-up pages to the window: each page object gets the controls,
// public variables and window procedures it uses, and its controls' events.
#include <QPushButton>

#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/device_search.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "setup/user_assignable_page.h"
#include "shared/reply_deadlines.h"

namespace {
// The user-assignable page's write awaiting its answer; 0: none.
uint16_t assignment_write(const MainWindow& w)
{
    // Walks every record the link still keeps and returns the first one owned by the
    // user-assignable page that is not marked orphan, so a write whose record is marked orphan is
    // never reported as awaited.
    for (const modbus::request_record& record : w.request_link().requests_in_flight().records())
        if (!record.orphan && record.owner == modbus::request_owner::user_assignable)
            return record.transaction;
    // Zero serves as "none" because send returns 0 for a request that never went out, so no
    // recorded request is expected to carry id 0.
    return 0;
}

// The lambdas capture the window by reference and the fields dereference its control pointers, so
// the page must not outlive the window and those controls must already exist when this is built.
Parameter4xPage::Wiring parameter_4x_wiring(MainWindow& w)
{
    return {
        .Combo1 = *w.Combo1,
        .enter_4x_value = *w.enter_4x_value,
        .transaction = *w.transaction,
        .read_select = *w.read_select,
        .write_select = *w.write_select,
        .SEND = *w.SEND,
        .txtHost = *w.txtHost,
        .Timer4 = *w.Timer4,
        .sockMain = *w.sockMain,
        .meter_connected = w.meter_connected,
        .connection_established = w.connection_established,
        .write_4x_data = w.write_4x_data,
        .address_4x = w.address_4x,
        .ipaddress_check = w.ipaddress_check,
        .I1 = w.I1,
        .I2 = w.I2,
        .I3 = w.I3,
        .I4 = w.I4,
        .send_query = [&w](int16_t start, uint8_t count) { w.send_query(start, count); },
        .send_request =
            [&w](QByteArray frame, uint8_t purpose, int own_deadline_ms) -> uint16_t {
                // Every 4x request is recorded as owned by parameter_4x, with value_words left at
                // 0 so the receive steps decode none of its registers. An own_deadline_ms of 0
                // leaves it to the watchdog of the page shown, and the transaction id (0 when
                // unsent) goes back to the page.
                return w.request_link().send(std::move(frame), {.owner = modbus::request_owner::parameter_4x,
                                                                .purpose = purpose,
                                                                .own_deadline_ms = own_deadline_ms});
            },
        .requests = [&w]() -> const modbus::RequestTracker& { return w.request_link().requests_in_flight(); },
        .give_up = [&w](uint16_t transaction) { w.request_link().give_up(transaction); },
        .keep_awaiting = [&w](uint16_t transaction, int interval_ms) { w.request_link().keep_awaiting(transaction, interval_ms); },
        .end_own_requests = [&w] { w.request_link().end_own_requests(modbus::request_owner::parameter_4x); },
        .page_shown = [&w] { return w.page_shown() == page::parameter_4x; },
        .expire_on_page = [&w] { w.Timer4_Timer(); },
        .IEEE32toDouble = &MainWindow::IEEE32toDouble,
        .open_tcp_link = [&w] { w.request_link().open_tcp_link(); },
        .ensure_tcp_link = [&w] { w.ensure_tcp_link(); },
        .drop_link = [&w] { w.request_link().drop_link(); },
        .close_tcp_link = [&w] { w.request_link().close_tcp_link(); },
        .ipaddress_value_check = [&w] { return w.ipaddress_value_check(); },
        .DoubleToIEEE32 = [&w](double value) { w.DoubleToIEEE32(value); },
        .longTobyte = [&w](int32_t value) { w.longTobyte(value); },
        .set_holding_request = [&w](bool on) { w.holding_request = on; },
        .rerun_page_mode_once = [&w] { w.rerun_page_mode_once(); },
        .abandon_setup_replies = [&w] { w.abandon_setup_replies(); },
    };
}

// The same by-reference wiring applies, with the pending assignment write found by scanning the
// tracker rather than kept by the page.
UserAssignablePage::Wiring user_assignable_wiring(MainWindow& w)
{
    return {
        .Frame3 = *w.Frame3,
        .Check = w.Check,
        .Combo = w.Combo,
        .register_caption = w.register_caption,
        .txtHost = *w.txtHost,
        .write = *w.write,
        .Timer4 = *w.Timer4,
        .meter_connected = w.meter_connected,
        .combo_value = w.combo_value,
        .ipaddress_check = w.ipaddress_check,
        .ipaddress_value_check = [&w] { return w.ipaddress_value_check(); },
        .register_address_of = [&w](int ua_index) { return w.register_address_of(ua_index); },
        .send_write =
            [&w](QByteArray frame) {
                // Writes get no deadline of their own, so the watchdog guards them; send_frame
                // reduces the id to whether the frame went out.
                return w.request_link().send_frame(std::move(frame), {.owner = modbus::request_owner::user_assignable});
            },
        .write_awaited = [&w] { return assignment_write(w) != 0; },
        .keep_write_awaited =
            [&w] {
                // Only a write still awaited is taken off the watchdog and kept until
                // setup_reply_ms after its sending; with none awaited nothing happens.
                if (const uint16_t awaited = assignment_write(w))
                    w.request_link().keep_awaiting(awaited, setup_reply_ms);
            },
        .show_exception_response = [&w] { w.show_exception_response(); },
        .abandon_setup_replies = [&w] { w.abandon_setup_replies(); },
        .read_assignment_block =
            [&w]() -> uint16_t {
                // The search is left first because send_query broadcasts instead of reading while
                // search_mode is on, and the assignment read would then never be recorded.
                w.device_search().leave();
                w.poller().read_assignment_block();
                // If the poller did not take up the mapping read, there is no request to name, so
                // 0 is returned.
                if (!w.poller().mapping_request())
                    return 0;
                // The id returned is the tracker's last recorded transaction, taken to be the
                // assignment read that read_assignment_block has just sent.
                return w.request_link().requests_in_flight().last_transaction();
            },
        .request_in_flight = [&w](uint16_t transaction) { return w.request_link().requests_in_flight().in_flight(transaction); },
        .give_up = [&w](uint16_t transaction) { w.request_link().give_up(transaction); },
        .end_assignment_read = [&w] { w.poller().end_mapping_read(); },
    };
}
}  // namespace

void MainWindow::connect_setup_events()
{
    // The window owns the page through parameter_4x_, so the page references captured by the
    // connected lambdas stay valid while the window holds it.
    parameter_4x_ = std::make_unique<Parameter4xPage>(parameter_4x_wiring(*this));
    Parameter4xPage& page_4x = *parameter_4x_;
    connect(Combo1, &DropDown::Click, this, [&page_4x] { page_4x.Combo1_Click(); });
    connect(SEND, &QPushButton::clicked, this, [&page_4x] { page_4x.SEND_Click(); });
    // The key is passed by reference, so the page's handler can change the key before the box sees
    // it.
    enter_4x_value->keyPress = [&page_4x](int& key) { page_4x.enter_4x_value_KeyPress(key); };
    connect(read_select, &OptionButton::Click, this, [&page_4x] { page_4x.read_select_Click(); });
    connect(write_select, &OptionButton::Click, this, [&page_4x] { page_4x.write_select_Click(); });

    user_assignable_ = std::make_unique<UserAssignablePage>(user_assignable_wiring(*this));
    UserAssignablePage& page_ua = *user_assignable_;
    // The page numbers its check boxes from 1, so the box at index 0 is reported as
    // Check_Click(1).
    for (std::size_t k = 0; k < Check.size(); ++k)
        connect(Check[k], &CheckBox::Click, this, [&page_ua, k] { page_ua.Check_Click(int(k) + 1); });
    connect(write, &QPushButton::clicked, this, [&page_ua] { page_ua.write_Click(); });
    connect(read, &QPushButton::clicked, this, [&page_ua] { page_ua.read_Click(); });
}

void MainWindow::abandon_setup_replies()
{
    // Each set-up page gives up the replies it still awaits, the 4x page first, then the
    // user-assignable page.
    parameter_4x().abandon_replies();
    user_assignable().abandon_replies();
}
