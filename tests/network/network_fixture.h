#pragma once
// A main window with a meter chosen, its warnings recorded, and the search
// page's broadcasts sent to loopback instead of the network.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "support/window_fixture.h"

namespace network_test {

using warning = shown_message;

// Everything a test program needs before any window is made: a home of its
// own (each window then gets one more of its own), and no broadcast leaving
// this machine. Unless the program listens for them itself, the broadcasts go
// where nobody hears them (unheard_broadcast_target()).
inline void prepare_environment(QTemporaryDir& home, const QHostAddress& broadcast_target = unheard_broadcast_target())
{
    qputenv("HOME", home.path().toUtf8());
    SockMain::redirectBroadcast(broadcast_target);
}

// A window on a meter, its broadcasts going where prepare_environment sent
// them; the second broadcast of a search is stepped by the tests, never by the
// clock.
class Window : public WindowFixture {
public:
    explicit Window(int meter_code = 40)
        : WindowFixture(meter_code, {.broadcast_target = std::nullopt, .clock = std::nullopt})
    {
        window->Timer8->setInterval(0);
    }

    MainWindow* operator->() const { return window.get(); }
    MainWindow& operator*() const { return *window; }

    QList<warning>& warnings = boxes;
};

}  // namespace network_test
