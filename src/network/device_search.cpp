// Device discovery on the search page: the two broadcasts, the datagrams that
// come back, the second-family step (Timer8), the search time-out (Timer3),
// SEARCH DEVICES and the pick of a found device.
#include "network/device_search.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "network/no_device_dialog.h"
#include "network/search_replies.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"
#include "platform/socket_link.h"
#include "platform/tab_control.h"

namespace {
constexpr int search_timeout_ms = 10000;
const QString limited_broadcast = QStringLiteral("255.255.255.255");

// The row a datagram gives in the present state of the search, if any.
std::optional<search_replies::device_row> search_row(const QByteArray& datagram, const QString& sender,
                                                     bool second_family)
{
    return second_family ? search_replies::read_second_family_reply(datagram, sender)
                         : search_replies::read_first_family_reply(datagram, sender);
}
}  // namespace

DeviceSearch::DeviceSearch(Wiring wiring) : wiring_(std::move(wiring)) {}

DeviceSearch::~DeviceSearch()
{
    // Its tick would run on a search that is gone.
    delete broadcast_retry_;
}

void DeviceSearch::search_list_columns()
{
    ReportList& list = wiring_.ListView2;
    const int width = list.width();
    list.addColumn("Ipaddress", width / 4);
    list.addColumn("Hostname", width / 3);
    list.addColumn("Mac Address", width);
}

void DeviceSearch::send_search_broadcast()
{
    SockMain& socket = wiring_.sockMain;
    const QByteArray request =
        second_family_ ? search_replies::second_family_request() : search_replies::first_family_request();
    socket.setRemoteHost(limited_broadcast);
    socket.setProtocol(SockMain::Udp);
    socket.setRemotePort(second_family_ ? search_replies::second_family_port
                                        : search_replies::first_family_port);
    if (!socket.sendData(request)) {
        if (search_reply_missing_) {
            wiring_.Form6.show();
            return;
        }
        wiring_.Timer3.setEnabled(true);
        // A broadcast that keeps failing is given up.
        if (++broadcast_failures_ > broadcast_retry_limit) {
            cancel_broadcast_retry();
            broadcast_failures_ = 0;
            // A report of its own, which the page mode hides as before.
            report_held_ = false;
            wiring_.error_in_scan.setText("ERROR IN TRANSMISSION");
            wiring_.error_in_scan.show();
            return;
        }
        schedule_broadcast_retry();
        return;
    }
    cancel_broadcast_retry();
    broadcast_failures_ = 0;
    wiring_.Timer3.setInterval(search_timeout_ms);
    wiring_.Timer3.setEnabled(!(wiring_.page_shown() == page::search && second_search_armed_));
}

void DeviceSearch::schedule_broadcast_retry()
{
    // One retry waits at a time: a broadcast that fails while one waits (the
    // page opened, then SEARCH DEVICES at once) is retried by that one.
    if (!broadcast_retry_) {
        broadcast_retry_ = new QTimer(&wiring_.owner);
        broadcast_retry_->setSingleShot(true);
        broadcast_retry_->setInterval(0);
        QObject::connect(broadcast_retry_, &QTimer::timeout, &wiring_.owner, [this] {
            // The retry runs the page mode again, never inside the handler that failed.
            if (search_mode_ && wiring_.page_shown() == page::search)
                wiring_.rerun_search_page();
        });
    }
    broadcast_retry_->start();
}

void DeviceSearch::cancel_broadcast_retry()
{
    if (!broadcast_retry_)
        return;
    broadcast_retry_->stop();
}

void DeviceSearch::udp_intake()
{
    // A datagram that gives no row is dropped whole: it neither ends the
    // time-out nor hides the no-device dialog. A device's answer that repeats
    // a row already listed still answers.
    if (!search_mode_ || found_device_count_ >= search_replies::max_rows_per_search)
        return;
    if (!search_row(wiring_.sockMain.getData(), wiring_.sockMain.remoteHostIP(), second_family_))
        return;
    wiring_.connection_established = false;
    wiring_.Timer3.setEnabled(false);
    wiring_.Form6.hide();
}

void DeviceSearch::search_reply_branch()
{
    if (!search_mode_ || wiring_.sockMain.protocol() != SockMain::Udp
        || found_device_count_ >= search_replies::max_rows_per_search)
        return;
    const QString sender = wiring_.sockMain.remoteHostIP();
    const auto row = search_row(wiring_.sockMain.getData(), sender, second_family_);
    if (!row)
        return;
    if (!second_family_)
        search_reply_missing_ = false;
    // A device that answers again, or over and over, keeps its one row, and
    // the list keeps its room for the others.
    listed_row listed{second_family_, sender, row->address, row->host_name, row->mac_text.value_or(QString())};
    if (already_listed(listed))
        return;
    ReportList& list = wiring_.ListView2;
    const int position = list.insertItem(found_device_count_ + 1, row->address);
    list.setText(position, 1, row->host_name);
    if (row->mac_text)
        list.setText(position, 2, *row->mac_text);
    ++found_device_count_;
    listed_.push_back(std::move(listed));
}

bool DeviceSearch::already_listed(const listed_row& row) const
{
    if (std::find(listed_.begin(), listed_.end(), row) == listed_.end())
        return false;
    const ReportList& list = wiring_.ListView2;
    for (int shown = 1; shown <= list.itemCount(); ++shown) {
        if (list.text(shown, 0) == row.address && list.text(shown, 1) == row.host_name
            && list.text(shown, 2) == row.mac_text)
            return true;
    }
    return false;
}

void DeviceSearch::timeout_tick()
{
    if (wiring_.page_shown() == page::search && second_family_ && search_reply_missing_)
        wiring_.Form6.show();
}

void DeviceSearch::Timer8_Timer()
{
    if (!second_search_armed_)
        return;
    // The page was left before the second broadcast: the search is over, and
    // a run of the page mode now would act on the page shown instead.
    if (wiring_.page_shown() != page::search) {
        second_search_armed_ = false;
        wiring_.Timer8.setEnabled(false);
        return;
    }
    second_family_ = true;
    second_search_armed_ = false;
    wiring_.Timer8.setEnabled(false);
    wiring_.rerun_search_page();
}

void DeviceSearch::hold_report(const QString& text)
{
    wiring_.error_in_scan.setText(text);
    wiring_.error_in_scan.show();
    report_held_ = true;
}

void DeviceSearch::hide_status_unless_held()
{
    if (!report_held_)
        wiring_.error_in_scan.hide();
}

void DeviceSearch::hide_status()
{
    report_held_ = false;
    wiring_.error_in_scan.hide();
}

void DeviceSearch::Command7_Click()
{
    hide_status();
    wiring_.ListView2.setEnabled(true);
    wiring_.Form6.hide();
    for (TextBox* box : wiring_.network_boxes)
        box->setText("");
    forget_devices();
    second_family_ = false;
    second_search_armed_ = true;
    search_reply_missing_ = false;
    // A new search: a retry still waiting from an earlier broadcast is its own no more.
    cancel_broadcast_retry();
    broadcast_failures_ = 0;
    wiring_.rerun_search_page();
}

void DeviceSearch::ListView2_ItemClick(int row)
{
    if (wiring_.page_shown() != page::search)
        return;
    wiring_.expect_block_reply();
    wiring_.set_holding_request(true);
    wiring_.txtHost.setText(wiring_.ListView2.text(row, 0));
    search_reply_missing_ = true;
    hide_status();
    search_mode_ = false;
    SockMain& socket = wiring_.sockMain;
    if (socket.protocol() == SockMain::Udp) {
        wiring_.drop_link();
        socket.setProtocol(SockMain::Tcp);
    } else if (wiring_.connection_established) {
        // A row of the address picked before (a device listed by both
        // families): the host box did not change, so the earlier pick's link,
        // its block read perhaps still unanswered, is closed here. Its reply
        // would be taken for this pick's block.
        wiring_.close_tcp_link();
    }
    if (!wiring_.connection_established) {
        wiring_.open_tcp_link();
        if (wiring_.connection_established)
            wiring_.SSTab1.setPageAvailable(tab_index(page::search), false);
    }
    wiring_.Timer6.setInterval(10);
    wiring_.Timer6.setEnabled(true);
    for (TextBox* box : wiring_.network_boxes)
        box->setText("");
    // UPDATE sits in the frame, which a reply time-out may have left disabled.
    wiring_.network_parameter_window.setEnabled(true);
    wiring_.update.setEnabled(true);
    // The pick ends the search: a second broadcast still to come would empty
    // the host box and close the link just opened.
    wiring_.Timer8.setEnabled(false);
    if (search_replies::is_second_family_mac(wiring_.ListView2.text(row, 2))) {
        second_family_ = true;
        second_search_armed_ = false;
    } else {
        second_family_ = false;
        second_search_armed_ = true;
    }
}

void DeviceSearch::search_restart()
{
    forget_devices();
    hide_status();
    wiring_.ListView2.clearItems();
    wiring_.network_parameter_window.setEnabled(true);
    wiring_.ListView2.setEnabled(true);
    search_mode_ = true;
    wiring_.Timer2.setEnabled(false);
    // The address, mask and gateway bytes first, then the port and the host name.
    const std::vector<TextBox*>& boxes = wiring_.network_boxes;
    for (std::size_t i = 2; i < boxes.size(); ++i)
        boxes[i]->setText("");
    boxes[1]->setText("");
    boxes[0]->setText("");
    wiring_.forget_write();
    wiring_.drop_link();
    wiring_.send_query(0, 0);
}
