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

// Builds both set-up pages and connects their controls; each Wiring holds references to this
// window's controls and members, so this runs after the controls exist, and the lambdas capture
// `this` and call back into the window when an event fires.
void MainWindow::connect_setup_events()
{
    parameter_4x_ = std::make_unique<Parameter4xPage>(Parameter4xPage::Wiring{
        .Combo1 = *Combo1,
        .enter_4x_value = *enter_4x_value,
        .transaction = *transaction,
        .read_select = *read_select,
        .write_select = *write_select,
        .SEND = *SEND,
        .txtHost = *txtHost,
        .Timer4 = *Timer4,
        .sockMain = *sockMain,
        .meter_connected = meter_connected,
        .connection_established = connection_established,
        .write_4x_data = write_4x_data,
        .address_4x = address_4x,
        .length = length,
        .ipaddress_check = ipaddress_check,
        .I1 = I1,
        .I2 = I2,
        .I3 = I3,
        .I4 = I4,
        .send_query = [this](int16_t start, uint8_t count) { send_query(start, count); },
        .send_frame = [this](QByteArray frame) { return request_link().send_frame(std::move(frame)); },
        .request_in_flight = [this] { return !request_link().requests_in_flight().empty(); },
        .open_tcp_link = [this] { request_link().open_tcp_link(); },
        .close_tcp_link = [this] { request_link().close_tcp_link(); },
        .ipaddress_value_check = [this] { return ipaddress_value_check(); },
        .DoubleToIEEE32 = [this](double value) { DoubleToIEEE32(value); },
        .longTobyte = [this](int32_t value) { longTobyte(value); },
        .set_holding_request = [this](bool on) { holding_request = on; },
        .show_exception_response = [this] { show_exception_response(); },
        .rerun_page_mode_once = [this] { rerun_page_mode_once(); },
        .abandon_setup_replies = [this] { abandon_setup_replies(); },
    });
    // The handlers capture the page by reference, which holds only while parameter_4x_ keeps this
    // object; replacing it would leave them referring to a destroyed page.
    Parameter4xPage& page_4x = *parameter_4x_;
    connect(Combo1, &DropDown::Click, this, [&page_4x] { page_4x.Combo1_Click(); });
    connect(SEND, &QPushButton::clicked, this, [&page_4x] { page_4x.SEND_Click(); });
    // keyPress is assigned rather than connected; the key code goes by reference so the page can
    // change it before the text box uses it.
    enter_4x_value->keyPress = [&page_4x](int& key) { page_4x.enter_4x_value_KeyPress(key); };
    connect(read_select, &OptionButton::Click, this, [&page_4x] { page_4x.read_select_Click(); });
    connect(write_select, &OptionButton::Click, this, [&page_4x] { page_4x.write_select_Click(); });

    user_assignable_ = std::make_unique<UserAssignablePage>(UserAssignablePage::Wiring{
        .Frame3 = *Frame3,
        .Check = Check,
        .Combo = Combo,
        .register_caption = register_caption,
        .txtHost = *txtHost,
        .Timer4 = *Timer4,
        .meter_connected = meter_connected,
        .combo_value = combo_value,
        .length = length,
        .ipaddress_check = ipaddress_check,
        .ipaddress_value_check = [this] { return ipaddress_value_check(); },
        .register_address_of = [this](int ua_index) { return register_address_of(ua_index); },
        .send_frame = [this](QByteArray frame) { return request_link().send_frame(std::move(frame)); },
        .show_exception_response = [this] { show_exception_response(); },
        .abandon_setup_replies = [this] { abandon_setup_replies(); },
        .read_assignment_block =
            [this] {
                // The device search is left before the poller reads the assignment block.
                device_search().leave();
                poller().read_assignment_block();
            },
    });
    UserAssignablePage& page_ua = *user_assignable_;
    // The page numbers its check boxes from 1: Check[0] reports 1.
    for (std::size_t k = 0; k < Check.size(); ++k)
        connect(Check[k], &CheckBox::Click, this, [&page_ua, k] { page_ua.Check_Click(int(k) + 1); });
    connect(write, &QPushButton::clicked, this, [&page_ua] { page_ua.write_Click(); });
    connect(read, &QPushButton::clicked, this, [&page_ua] { page_ua.read_Click(); });
}

// True while either page waits for a reply.
bool MainWindow::setup_reply_pending() const
{
    return parameter_4x().reply_pending() || user_assignable().reply_pending();
}

// Returns false without reading the socket when no page waits, leaving the data to the caller's
// other steps; otherwise reads it once and hands it to exactly one page, the 4x page taking
// precedence when both wait, and returns that page's result.
bool MainWindow::take_setup_reply()
{
    if (!setup_reply_pending())
        return false;
    const QByteArray reply = sockMain->getData();
    if (parameter_4x().reply_pending())
        return parameter_4x().take_reply(reply);
    return user_assignable().take_reply(reply);
}

// The 4x page first, then the user-assignable page; each gives up only what it waits for itself.
void MainWindow::abandon_setup_replies()
{
    parameter_4x().abandon_replies();
    user_assignable().abandon_replies();
}
