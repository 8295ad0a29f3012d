#pragma once
// What the set-up page tests share: a main window on a chosen meter, pointed at
// a loopback server, with its home in a temporary folder and its message boxes
// recorded instead of shown.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "meter_link/request_link.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "setup/user_assignable_page.h"
#include "support/held_port.h"
#include "support/hex_bytes.h"
#include "support/scripted_raw_server.h"
#include "support/window_fixture.h"

using shown_box = shown_message;

class SetupFixture : public WindowFixture {
public:
    // Chooses the meter, types the server's address and enters `page` (its mode runs).
    MainWindow& start(int meter_code, quint16 port, int page = 0, const QString& host = "127.0.0.1")
    {
        open(meter_code);
        window->txtPort->setText(QString::number(port));
        window->txtHost->setText(host);
        if (window->SSTab1->currentPage() == page)
            window->SSTab1_Click(page);
        else
            window->SSTab1->setCurrentPage(page);
        return *window;
    }
};

// The requests a window sent, as the wire carries them: the frames as built,
// each with its own of the window's transaction ids, counting up to the
// newest id the window gave.
inline QByteArray as_sent(const MainWindow& window, const QList<QByteArray>& frames)
{
    return ScriptedRawServer::numbered(
        frames, quint16(window.request_link().requests_in_flight().last_transaction() - frames.size() + 1));
}

// What the server has received from the window, once all the window has sent
// so far has come: a byte the test sends after it on the window's own link is
// the last to arrive (the byte starts no request, so nothing answers it). A
// window without a link sends nothing more: all has come once the server has
// seen the last link closed.
inline QByteArray received_so_far(const MainWindow& window, const ScriptedRawServer& server)
{
    const QByteArray last(1, '\xA5');
    if (!window.sockMain->sendData(last)) {
        if (!QTest::qWaitFor([&] { return !server.isClientConnected(); }, 30000))
            return "<the window has no link, but the server still has one>";
        return server.received();
    }
    if (!QTest::qWaitFor([&] { return server.received().endsWith(last); }, 30000))
        return "<the byte sent after it never came>";
    return server.received().chopped(last.size());
}

// A read of the window's own answered by the gateway: once the gateway has
// copied its id, requests go out side by side, not one at a time.
inline void gateway_copies_ids(MainWindow& window)
{
    const uint16_t probe = window.request_link().send(
        modbus::read_request(modbus::read_holding_registers, 6, 2),
        {.owner = modbus::request_owner::measurements, .own_deadline_ms = 600000});
    QVERIFY(probe != 0);
    QTRY_VERIFY(!window.request_link().requests_in_flight().in_flight(probe));
    QVERIFY(!window.request_link().one_at_a_time());
}

// The gateway's answer to a write-multiple request: its start and quantity back.
inline QByteArray write_echo(const QByteArray& request)
{
    return ScriptedRawServer::frame(16, request.mid(8, 4));
}

// The deadlines of the 4x page's requests in flight (each request's own).
inline QList<IntervalTimer*> setup_deadlines(const MainWindow& window)
{
    QList<IntervalTimer*> running;
    for (IntervalTimer* timer : window.findChildren<IntervalTimer*>(QStringLiteral("setup_deadline")))
        if (timer->isEnabled())
            running.append(timer);
    return running;
}

// The deadlines of the requests in flight pass now, oldest first.
inline void pass_setup_deadlines(const MainWindow& window)
{
    for (IntervalTimer* timer : setup_deadlines(window))
        if (timer->isEnabled())
            timer->fire();
}
