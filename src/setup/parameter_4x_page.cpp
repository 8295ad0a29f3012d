// The "Read/Write (4x) Register" page: one set-up parameter read or written
// at a time, picked by its position in Combo1.
#include "setup/parameter_4x_page.h"

#include <QLocale>
#include <QPushButton>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_table.h"
#include "setup/setup_texts.h"
#include "shared/reply_deadlines.h"

namespace {
bool is_password(const parameter_4x_entry* entry)
{
    return entry && std::string_view(entry->item_text) == "Password";
}
}  // namespace

double setup_number(const QString& text, bool* ok)
{
    // No group separators: "1,5" is no number rather than 15.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    const double value = c.toDouble(text.trimmed(), ok);
    if (*ok && !std::isfinite(value))
        *ok = false;
    return value;
}

Parameter4xPage::Parameter4xPage(Wiring wiring) : wiring_(std::move(wiring)) {}

Parameter4xPage::~Parameter4xPage() = default;

void Parameter4xPage::load_4x()
{
    // Every run of the page modes starts here: whatever a set-up page was
    // still waiting for can no longer be told from the next page's traffic,
    // but for the 4x page's writes, whose answers are the meter's news.
    give_up_reads(false);
    wiring_.Combo1.clearEntries();
    for (const parameter_4x_entry& entry : parameter_4x_table(wiring_.meter_connected))
        wiring_.Combo1.addEntry(QString::fromLatin1(entry.item_text));
    update_value_mask();
}

void Parameter4xPage::Combo1_Click()
{
    const int index = wiring_.Combo1.listIndex();
    const parameter_4x_entry* entry = parameter_4x_entry_at(wiring_.meter_connected, index);
    start_count_unconfirmed_ = false;
    // The answer to a plain read still awaited belongs to the parameter
    // picked before: shown now, it would pass for this one's. A limit read
    // keeps its own handling: the limit is stored for the register read. A
    // write is still followed to its answer.
    moved_on();
    give_up_reads(true);
    // The boxes are emptied before the limit read goes out: emptying a status
    // text stops the watchdog, which would end the read just sent.
    wiring_.enter_4x_value.setText("");
    wiring_.transaction.setText("");
    if (entry && entry->access == parameter_access::write_only) {
        start_count_branch(index);
    } else {
        wiring_.read_select.setEnabled(true);
        wiring_.read_select.setValue(true);
    }
    wiring_.write_select.setEnabled(!(entry && entry->access == parameter_access::read_only));
    update_value_mask();

    if (!wiring_.connection_established) {
        if (wiring_.txtHost.text().isEmpty()) {
            wiring_.transaction.setText("Enter IP address before SEND");
            wiring_.SEND.setEnabled(false);
            return;
        }
        open_4x_link();
    }
    wiring_.SEND.setEnabled(true);
}

void Parameter4xPage::read_select_Click()
{
    wiring_.enter_4x_value.setLocked(true);
    read_4x_requested_ = true;
    wiring_.write_4x_data = false;
    wiring_.enter_4x_value.setText("");
    update_value_mask();
}

void Parameter4xPage::write_select_Click()
{
    read_4x_requested_ = false;
    wiring_.enter_4x_value.setLocked(false);
    wiring_.write_4x_data = true;
    wiring_.enter_4x_value.setText("");
    update_value_mask();
}

void Parameter4xPage::enter_4x_value_KeyPress(int& KeyAscii)
{
    if (!wiring_.write_4x_data)
        return;
    if (KeyAscii >= '0' && KeyAscii <= '9') {
        wiring_.transaction.setText("");
    } else if (KeyAscii != 8 && KeyAscii != '.') {
        KeyAscii = 0;
        wiring_.transaction.setText(setup_texts::not_numeric);
    }
}

void Parameter4xPage::SEND_Click()
{
    // While a start-count write or a limit read is under way, the request of
    // this SEND goes out, and is guarded, once it has ended.
    const bool after_write = count_write_.has_value() || limit_read_pending();
    if (!after_write) {
        wiring_.Timer4.setInterval(setup_reply_ms);
        wiring_.Timer4.setEnabled(true);
    }
    start_count_unconfirmed_ = false;
    moved_on();
    wiring_.set_holding_request(true);
    wiring_.transaction.setText("");

    wiring_.ipaddress_check = wiring_.ipaddress_value_check() ? 255 : 0;
    if (wiring_.ipaddress_check == 0) {
        wiring_.transaction.setVisible(true);
        wiring_.transaction.setText("INVALID IPADDRESS");
        stop_guard();
        return;
    }
    if (wiring_.read_select.value()) {
        wiring_.write_4x_data = false;
        wiring_.set_holding_request(true);
        read_4x_requested_ = true;
    }
    if (wiring_.write_select.value()) {
        read_4x_requested_ = false;
        wiring_.set_holding_request(true);
        wiring_.write_4x_data = true;
    }
    if (wiring_.Combo1.listIndex() < 0) {
        wiring_.transaction.setText("Select parameter Before Send");
        return;
    }
    if (!wiring_.connection_established)
        open_4x_link();
    if (wiring_.write_4x_data && wiring_.enter_4x_value.text().isEmpty()) {
        wiring_.transaction.setText("Before Send Enter 4x Value");
        return;
    }
    const QString parameter = QString::number(wiring_.Combo1.listIndex());
    const QString value = wiring_.enter_4x_value.text();
    if (!after_write) {
        write_4x(parameter, value, true);
        return;
    }
    const bool write = wiring_.write_4x_data;
    run_after_write([this, parameter, value, write] {
        if (!wiring_.page_shown()) {
            // A read's answer is no news once the page is left; a write still
            // goes out, followed by its own deadline, and the steps of the
            // page shown never see its answer.
            if (!write)
                return;
            wiring_.write_4x_data = true;
            read_4x_requested_ = false;
            write_4x(parameter, value, true);
            return;
        }
        wiring_.Timer4.setInterval(setup_reply_ms);
        wiring_.Timer4.setEnabled(true);
        wiring_.set_holding_request(true);
        wiring_.write_4x_data = write;
        read_4x_requested_ = !write;
        write_4x(parameter, value, true);
    });
}

void Parameter4xPage::write_4x(const QString& parameter_4x)
{
    write_4x(parameter_4x, wiring_.enter_4x_value.text(), false);
}

void Parameter4xPage::write_4x(const QString& parameter_4x, const QString& value, bool from_send)
{
    bool is_index = false;
    const int index = parameter_4x.trimmed().toInt(&is_index);
    const parameter_4x_entry* entry = is_index ? parameter_4x_entry_at(wiring_.meter_connected, index) : nullptr;
    if (entry)
        wiring_.address_4x = int16_t(entry->register_address);

    if (wiring_.write_4x_data) {
        wiring_.write_4x_data = false;
        write_entry(entry, value, from_send);
        return;
    }

    if (read_4x_requested_) {
        read_4x_requested_ = false;
        if (!entry) {
            stop_guard();
            return;
        }
        wiring_.abandon_setup_replies();
        wiring_.send_query(wiring_.address_4x, 2);
    }
}

void Parameter4xPage::write_entry(const parameter_4x_entry* entry, const QString& value, bool from_send)
{
    // A position the meter's list does not have names no register: writing
    // whatever address_4x still holds would change a parameter nobody chose.
    if (!entry) {
        stop_guard();
        return;
    }
    if (entry->access == parameter_access::write_only) {
        start_count_write(value);
        return;
    }
    bool is_number = false;
    const double number = setup_number(value, &is_number);
    if (!is_number) {
        refuse_4x_value(setup_texts::not_numeric);
        return;
    }
    try {
        wiring_.DoubleToIEEE32(number);
    } catch (const std::overflow_error&) {
        refuse_4x_value(setup_texts::out_of_range);
        return;
    }
    // The password dialog copies its password in here: never shown in the clear.
    if (is_password(entry))
        wiring_.enter_4x_value.setEchoMode(QLineEdit::Password);
    // This request replaces any read the page was still waiting for. A SEND
    // deferred until another page is shown takes the place of nothing there.
    const bool shown = wiring_.page_shown();
    if (shown)
        wiring_.abandon_setup_replies();
    if (from_send) {
        // What the meter does with a setting is told whatever the operator
        // does meanwhile: on the page the watchdog guards it, elsewhere its
        // own deadline.
        if (send(write_4x_frame(), purpose::write, !shown) == 0) {
            setup_frame_failed();
            return;
        }
        if (!shown)
            return;
    } else if (send(write_4x_frame(), purpose::replaceable, false) == 0) {
        setup_frame_failed();
        return;
    }
    // Guarded like a read: a lost echo is reported, not waited for for ever.
    wiring_.Timer4.setEnabled(true);
}

QByteArray Parameter4xPage::write_4x_frame() const
{
    const char value[] = {char(wiring_.I1), char(wiring_.I2), char(wiring_.I3), char(wiring_.I4)};
    return modbus::write_registers_request(uint16_t(wiring_.address_4x), QByteArray(value, sizeof value));
}

// ---- helpers ------------------------------------------------------------------

uint16_t Parameter4xPage::send(const QByteArray& frame, purpose what, bool own_deadline)
{
    return wiring_.send_request(frame, uint8_t(what), own_deadline ? deadline_ms_ : 0);
}

void Parameter4xPage::open_4x_link()
{
    wiring_.drop_link();
    wiring_.sockMain.setProtocol(SockMain::Tcp);
    wiring_.open_tcp_link();
}

void Parameter4xPage::setup_frame_failed()
{
    // What waited for a start-count write was asked for on a page reset now,
    // and what is awaited ends with the link closed below, told by this box.
    after_write_.clear();
    end_awaited();
    wiring_.enter_4x_value.setText("");
    stop_guard();
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    wiring_.close_tcp_link();
    wiring_.enter_4x_value.setText("");
    // The page mode connects again; a failure met while it runs starts no further run.
    wiring_.rerun_page_mode_once();
}

void Parameter4xPage::refuse_4x_value(const QString& text)
{
    // A SEND deferred until another page is shown is refused in a box: the
    // page's status box changing then would stop the watchdog of that page.
    if (!wiring_.page_shown()) {
        message_box::show(text, "Read/Write (4x) Registers");
        return;
    }
    wiring_.transaction.setText(text);
    stop_guard();
}

// Timer4 and holding_request serve the page shown: another page's requests
// are never this page's to end.
void Parameter4xPage::stop_guard()
{
    if (wiring_.page_shown())
        wiring_.Timer4.setEnabled(false);
}

void Parameter4xPage::holding_request_answered()
{
    if (wiring_.page_shown())
        wiring_.set_holding_request(false);
}

void Parameter4xPage::update_value_mask()
{
    const parameter_4x_entry* entry = parameter_4x_entry_at(wiring_.meter_connected, wiring_.Combo1.listIndex());
    const bool mask = is_password(entry) && wiring_.write_select.value();
    wiring_.enter_4x_value.setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
}
