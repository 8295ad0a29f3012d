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

namespace network_test {

struct warning {
    QString text;
    QString title;
    friend bool operator==(const warning&, const warning&) = default;
};

// Where the broadcasts of a test program go unless it listens for them
// itself: a loopback address nobody binds, so test programs running side by
// side never hear each other's searches.
inline const QHostAddress unheard_target{QStringLiteral("127.0.0.254")};

// Everything a test needs before any window is made: a home of its own for
// the log folder, and no broadcast leaving this machine.
inline void prepare_environment(QTemporaryDir& home, const QHostAddress& broadcast_target = unheard_target)
{
    qputenv("HOME", home.path().toUtf8());
    SockMain::redirectBroadcast(broadcast_target);
}

// Position of a meter code in the selection dialog's list.
inline int meter_position(int code)
{
    const int codes[] = {40, 80, 100, 120, 140, 180, 200, 220, 240};
    for (int i = 0; i < 9; ++i)
        if (codes[i] == code)
            return i;
    return -1;
}

class Window {
public:
    explicit Window(int meter_code = 40)
    {
        message_box::install([this](const QString& text, const QString& title) {
            warnings.push_back({text, title});
        });
        window = std::make_unique<MainWindow>();
        window->end_program = [] {};
        window->Form_Load();
        window->Form7->Combo22->setListIndex(meter_position(meter_code));
        window->Form7->Command1_Click();
        // The second broadcast is stepped by the tests, never by the clock.
        window->Timer8->setInterval(0);
    }
    ~Window()
    {
        window.reset();
        message_box::install({});
    }

    MainWindow* operator->() const { return window.get(); }
    MainWindow& operator*() const { return *window; }

    std::unique_ptr<MainWindow> window;
    QList<warning> warnings;
};

}  // namespace network_test
