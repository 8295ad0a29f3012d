// Wires the search page to the window: the device search and the network
// block get the controls, public variables and window procedures they use,
// and their controls' events.
#include <QPushButton>

#include "meter_link/main_window.h"
#include "meter_link/password_dialogs.h"
#include "meter_link/request_link.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "platform/interval_timer.h"
#include "setup/parameter_4x_page.h"

namespace {
// Gives the device search the window's controls, timers and flag, and lambdas that capture the
// window by reference, so each call reaches the window's members as they are at that moment. The
// controls are dereferenced here, so all of them must already be built; the window must outlive
// the search, as it does by owning it. Its send_query keeps the default of -1, so the receive
// steps decode every register of the answer.
DeviceSearch::Wiring device_search_wiring(MainWindow& w)
{
    return {
        .owner = w,
        .sockMain = *w.sockMain,
        .ListView2 = *w.ListView2,
        .error_in_scan = *w.error_in_scan,
        .Form6 = *w.Form6,
        .txtHost = *w.txtHost,
        .SSTab1 = *w.SSTab1,
        .network_parameter_window = *w.network_parameter_window,
        .update = *w.update,
        .Timer2 = *w.Timer2,
        .Timer3 = *w.Timer3,
        .Timer6 = *w.Timer6,
        .Timer8 = *w.Timer8,
        .network_boxes = {w.hostname, w.server_port, w.ip_address_byte_1, w.ip_address_byte_2, w.ip_address_byte_3,
                          w.ip_address_byte_4, w.subnet_mask_byte_1, w.subnet_mask_byte_2, w.subnet_mask_byte_3,
                          w.subnet_mask_byte_4, w.default_gateway_byte_1, w.default_gateway_byte_2,
                          w.default_gateway_byte_3, w.default_gateway_byte_4},
        .connection_established = w.connection_established,
        .page_shown = [&w] { return w.page_shown(); },
        .rerun_search_page = [&w] { w.rerun_search_page(); },
        .open_tcp_link = [&w] { w.request_link().open_tcp_link(); },
        .drop_link = [&w] { w.request_link().drop_link(); },
        .close_tcp_link = [&w] { w.request_link().close_tcp_link(); },
        .send_query = [&w](int16_t start, uint8_t count) { w.send_query(start, count); },
        .set_holding_request = [&w](bool on) { w.holding_request = on; },
        .expect_block_reply = [&w] { w.network_block().expect_block_reply(); },
        .forget_write = [&w] { w.network_block().forget_write(); },
    };
}

// The network block's wiring. Its send_query passes 0 as decoded_words, so the receive steps
// decode none of the registers of those answers into values; the block reads the reply itself.
NetworkBlock::Wiring network_block_wiring(MainWindow& w)
{
    return {
        .octets = {w.ip_address_byte_1, w.ip_address_byte_2, w.ip_address_byte_3, w.ip_address_byte_4,
                   w.subnet_mask_byte_1, w.subnet_mask_byte_2, w.subnet_mask_byte_3, w.subnet_mask_byte_4,
                   w.default_gateway_byte_1, w.default_gateway_byte_2, w.default_gateway_byte_3,
                   w.default_gateway_byte_4},
        .server_port = *w.server_port,
        .hostname = *w.hostname,
        .ip_address = *w.ip_address,
        .subnet_mask = *w.subnet_mask,
        .default_gateway = *w.default_gateway,
        .enter_4x_value = *w.enter_4x_value,
        .network_parameter_window = *w.network_parameter_window,
        .update = *w.update,
        .password_check = *w.password_check,
        .ListView2 = *w.ListView2,
        .error_in_scan = *w.error_in_scan,
        .transaction = *w.transaction,
        .Timer2 = *w.Timer2,
        .Timer4 = *w.Timer4,
        .Timer6 = *w.Timer6,
        .sockMain = *w.sockMain,
        .meter_connected = w.meter_connected,
        .connection_established = w.connection_established,
        .password_check_network = w.password_check_network,
        .write_4x_data = w.write_4x_data,
        .address_4x = w.address_4x,
        .I1 = w.I1,
        .I2 = w.I2,
        .I3 = w.I3,
        .I4 = w.I4,
        .page_shown = [&w] { return w.page_shown(); },
        .open_tcp_link = [&w] { w.request_link().open_tcp_link(); },
        .drop_link = [&w] { w.request_link().drop_link(); },
        .close_tcp_link = [&w] { w.request_link().close_tcp_link(); },
        .send_query = [&w](int16_t start, uint8_t count) { w.send_query(start, count, 0); },
        .send_frame =
            [&w](QByteArray frame) {
                // Marks the frame's request as the network block's own, which is how a request
                // with a deadline of its own is sent back to its owner when answered or ended
                // (answer_apart, requests_ended).
                return w.request_link().send_frame(std::move(frame), {.owner = modbus::request_owner::network});
            },
        .DoubleToIEEE32 = [&w](double value) { w.DoubleToIEEE32(value); },
        .set_holding_request = [&w](bool on) { w.holding_request = on; },
        .rerun_page_mode = [&w] { w.rerun_page_mode(); },
        .second_family = [&w] { return w.device_search().second_family(); },
        .leave_search = [&w] { w.device_search().leave(); },
        .request_4x_read = [&w] { w.parameter_4x().set_read_4x_requested(true); },
        .write_4x = [&w](const QString& parameter) { w.parameter_4x().write_4x(parameter); },
        .write_4x_frame = [&w] { return w.parameter_4x().write_4x_frame(); },
        .clear_password = [&w] { w.password_dialog().form3_password->setText(""); },
        .ask_password = [&w] { w.password_dialog().show(); },
        .password_accepted =
            [&w] {
                // Form4 is checked rather than reached through authentication_failed_dialog(),
                // which would first have to provide one just for it to be hidden.
                if (w.Form4)
                    w.Form4->hide();
            },
        .password_refused = [&w] { w.authentication_failed_dialog().show(); },
    };
}
}  // namespace

// Builds the search and the block, then wires the search page's controls and Timer3, Timer6 and
// Timer8 to them.
void MainWindow::connect_network_events()
{
    // The wiring lambdas call device_search() and network_block() only when they run, so the order
    // of these two lines is free. Both objects must exist before any event below can fire, and
    // they do, because the connections are made afterwards.
    device_search_ = std::make_unique<DeviceSearch>(device_search_wiring(*this));
    network_block_ = std::make_unique<NetworkBlock>(network_block_wiring(*this));

    // The lambdas hold these objects, not the pointers, so resetting device_search_ or
    // network_block_ would leave the connections pointing at freed objects.
    DeviceSearch& search = *device_search_;
    NetworkBlock& block = *network_block_;
    connect(Command7, &QPushButton::clicked, this, [&search] { search.Command7_Click(); });
    connect(ListView2, &ReportList::itemClick, this, [&search](int row) { search.ListView2_ItemClick(row); });
    connect(update, &QPushButton::clicked, this, [&block] { block.update_Click(); });
    // The twelve octet boxes and the port box share one change handler and one key filter. Each is
    // handed its box, so the block knows which one changed. The hostname box is not among them.
    for (TextBox* box : {ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4,
                         subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4,
                         default_gateway_byte_1, default_gateway_byte_2, default_gateway_byte_3,
                         default_gateway_byte_4, server_port}) {
        connect(box, &TextBox::Change, this, [&block, box] { block.address_box_Change(box); });
        // An assignment, so it replaces any key handler the box had before.
        box->keyPress = [&block](int& key) { block.address_box_KeyPress(key); };
    }
    // The search time-out's part on the window runs in the window itself. Timer6 goes to the block
    // and Timer8 to the search.
    connect(Timer3, &IntervalTimer::Timer, this, &MainWindow::Timer3_Timer);
    connect(Timer6, &IntervalTimer::Timer, this, [&block] { block.Timer6_Timer(); });
    connect(Timer8, &IntervalTimer::Timer, this, [&search] { search.Timer8_Timer(); });
}
