// Wires the search page to the window: the device search and the network
// block get the controls, public variables and window procedures they use,
// and their controls' events.
#include <QPushButton>

#include "meter_link/main_window.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "network/password_dialogs.h"
#include "platform/interval_timer.h"
#include "setup/parameter_4x_page.h"

// Builds the device search first and the network block second, then connects the controls' events
// to them. The two reach each other only through lambdas that call device_search() or
// network_block() when they run, so neither has to exist while the other is built; both must exist
// before any of these events or timers fires.
void MainWindow::connect_network_events()
{
    // Controls go in as references to the window's widgets, and the public variables as references
    // to its fields, so what either side writes the other sees at once; set_holding_request writes
    // the window's holding_request directly.
    device_search_ = std::make_unique<DeviceSearch>(DeviceSearch::Wiring{
        .owner = *this,
        .sockMain = *sockMain,
        .ListView2 = *ListView2,
        .error_in_scan = *error_in_scan,
        .Form6 = *Form6,
        .txtHost = *txtHost,
        .SSTab1 = *SSTab1,
        .network_parameter_window = *network_parameter_window,
        .update = *update,
        .Timer2 = *Timer2,
        .Timer3 = *Timer3,
        .Timer6 = *Timer6,
        .Timer8 = *Timer8,
        .network_boxes = {hostname, server_port, ip_address_byte_1, ip_address_byte_2, ip_address_byte_3,
                          ip_address_byte_4, subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3,
                          subnet_mask_byte_4, default_gateway_byte_1, default_gateway_byte_2,
                          default_gateway_byte_3, default_gateway_byte_4},
        .connection_established = connection_established,
        .page_shown = [this] { return page_shown(); },
        .rerun_search_page = [this] { rerun_search_page(); },
        .open_tcp_link = [this] { open_tcp_link(); },
        .send_query = [this](int16_t start, uint8_t count) { send_query(start, count); },
        .set_holding_request = [this](bool on) { holding_request = on; },
        .expect_block_reply = [this] { network_block().expect_block_reply(); },
        .forget_write = [this] { network_block().forget_write(); },
    });

    // The octets keep the block's order: address, mask, gateway. The write packs them into the
    // block's first twelve bytes in this order and the read fills them from the reply's bytes 9 to
    // 20, so reordering them here moves values between fields on the device. second_family asks
    // the device search on each call, so the register counts follow the latest pick.
    network_block_ = std::make_unique<NetworkBlock>(NetworkBlock::Wiring{
        .octets = {ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4, subnet_mask_byte_1,
                   subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4, default_gateway_byte_1,
                   default_gateway_byte_2, default_gateway_byte_3, default_gateway_byte_4},
        .server_port = *server_port,
        .hostname = *hostname,
        .ip_address = *ip_address,
        .subnet_mask = *subnet_mask,
        .default_gateway = *default_gateway,
        .enter_4x_value = *enter_4x_value,
        .network_parameter_window = *network_parameter_window,
        .update = *update,
        .password_check = *password_check,
        .ListView2 = *ListView2,
        .error_in_scan = *error_in_scan,
        .transaction = *transaction,
        .Timer4 = *Timer4,
        .Timer6 = *Timer6,
        .sockMain = *sockMain,
        .meter_connected = meter_connected,
        .connection_established = connection_established,
        .password_check_network = password_check_network,
        .write_4x_data = write_4x_data,
        .address_4x = address_4x,
        .length = length,
        .I1 = I1,
        .I2 = I2,
        .I3 = I3,
        .I4 = I4,
        .page_shown = [this] { return page_shown(); },
        .open_tcp_link = [this] { open_tcp_link(); },
        .close_tcp_link = [this] { close_tcp_link(); },
        .send_query = [this](int16_t start, uint8_t count) { send_query(start, count); },
        .send_frame = [this](QByteArray frame) { return send_frame(std::move(frame)); },
        .DoubleToIEEE32 = [this](double value) { DoubleToIEEE32(value); },
        .set_holding_request = [this](bool on) { holding_request = on; },
        .rerun_page_mode = [this] { rerun_page_mode(); },
        .second_family = [this] { return device_search().second_family(); },
        .leave_search = [this] { device_search().leave(); },
        .request_4x_read = [this] { parameter_4x().set_read_4x_requested(true); },
        .write_4x = [this](const QString& parameter) { parameter_4x().write_4x(parameter); },
        .write_4x_frame = [this] { return parameter_4x().write_4x_frame(); },
        .clear_password = [this] { password_dialog().form3_password->setText(""); },
        .ask_password = [this] { password_dialog().show(); },
        .password_accepted =
            [this] {
                // Form4 may be null; it is hidden only when it exists.
                if (Form4)
                    Form4->hide();
            },
        .password_refused = [this] { authentication_failed_dialog().show(); },
    });

    DeviceSearch& search = *device_search_;
    // The lambdas capture the objects themselves by reference, not their owning pointers, and
    // `this` as context ties each connection to the window.
    connect(Command7, &QPushButton::clicked, this, [&search] { search.Command7_Click(); });
    connect(ListView2, &ReportList::itemClick, this, [&search](int row) { search.ListView2_ItemClick(row); });
    NetworkBlock& block = *network_block_;
    connect(update, &QPushButton::clicked, this, [&block] { block.update_Click(); });
    // The twelve address bytes and the port share one Change and one KeyPress handler; the host
    // name gets neither, so its typing is not checked here.
    for (TextBox* box : {ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4,
                         subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4,
                         default_gateway_byte_1, default_gateway_byte_2, default_gateway_byte_3,
                         default_gateway_byte_4, server_port}) {
        // box is captured by value, so each connection hands the handler the box that changed.
        connect(box, &TextBox::Change, this, [&block, box] { block.address_box_Change(box); });
        // keyPress is a plain callable member, not a signal, and takes the key by reference, so
        // the handler may rewrite it.
        box->keyPress = [&block](int& key) { block.address_box_KeyPress(key); };
    }
    // Timer3 stays with the window; Timer6 starts the block's read and Timer8 goes to the search.
    connect(Timer3, &IntervalTimer::Timer, this, &MainWindow::Timer3_Timer);
    connect(Timer6, &IntervalTimer::Timer, this, [&block] { block.Timer6_Timer(); });
    connect(Timer8, &IntervalTimer::Timer, this, [&search] { search.Timer8_Timer(); });
}
