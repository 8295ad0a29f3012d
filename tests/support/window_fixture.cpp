/*
 * Sets up and undoes the surroundings of a window test. The constructor points HOME at a temporary
 * folder, sends search broadcasts to a chosen address, can install a clock the test controls, and
 * records every message box. The destructor removes the window first, then undoes each of these.
 * Windows are made by loading the main window and confirming a meter in its selection dialog.
 */
#include "support/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include "meter_link/dialogs.h"
#include "meter_link/meter_types.h"
#include "network/search_replies.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "support/held_port.h"

#include <unistd.h>

const QHostAddress& unheard_broadcast_target()
{
    // The lambda runs once per program, so the ports found here stay bound for every later
    // fixture.
    static const QHostAddress target = [] {
        const QHostAddress held = first_loopback_address(254, [](const QHostAddress& address) {
            const int first = bound_udp_socket(address, search_replies::first_family_port);
            const int second = bound_udp_socket(address, search_replies::second_family_port);
            if (first >= 0 && second >= 0)
                return true;  // both held until the program ends
            // When only one of the two ports could be bound, the one that was is released before
            // returning false.
            for (const int socket : {first, second})
                if (socket >= 0)
                    ::close(socket);
            return false;
        });
        // When no address was found, a fixed loopback address is used, though nothing here holds
        // its ports.
        return held.isNull() ? QHostAddress(QStringLiteral("127.0.0.254")) : held;
    }();
    return target;
}

int meter_list_position(int meter_code)
{
    // Linear search; the first entry with the code wins.
    for (int position = 0; position < int(meter_type_table.size()); ++position)
        if (meter_type_table[std::size_t(position)].code == meter_code)
            return position;
    return -1;
}

WindowFixture::WindowFixture(const Options& options)
{
    savedHome_ = qgetenv("HOME");
    // Set before any window exists, so the tool's home folder falls inside the temporary
    // directory.
    qputenv("HOME", QFile::encodeName(home_.path()));
    if (options.broadcast_target)
        SockMain::redirectBroadcast(*options.broadcast_target);
    if (options.clock) {
        now = *options.clock;
        ownsClock_ = true;
        // The clock reads `now` on each call, so a test moves time by assigning to it.
        clock_source::install([this] { return now; });
    }
    message_box::install([this, stay_open = options.boxes_stay_open](const QString& text, const QString& title) {
        messages.append(title + QStringLiteral(": ") + text);
        boxes.append({text, title});
        if (stay_open)
            message_box::open_box(text, title);
    });
}

WindowFixture::WindowFixture(int meter_code, const Options& options) : WindowFixture(options)
{
    open(meter_code);
}

WindowFixture::~WindowFixture()
{
    // The window may refuse to close: it goes without a close, while the
    // recorders it may still call are in place.
    window.reset();
    // Boxes kept open by boxes_stay_open are deleted while the recorder is still installed.
    for (QMessageBox* box : open_boxes())
        delete box;
    message_box::install({});
    // A fixture without a clock leaves any installed clock alone.
    if (ownsClock_)
        clock_source::install({});
    qputenv("HOME", savedHome_);
}

QList<QMessageBox*> WindowFixture::open_boxes()
{
    QList<QMessageBox*> open;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            open.append(box);
    return open;
}

void WindowFixture::answer_boxes()
{
    for (QMessageBox* box : open_boxes())
        box->button(QMessageBox::Ok)->click();
}

MainWindow& WindowFixture::open(int meter_code)
{
    window = make_window(meter_code);
    return *window;
}

std::unique_ptr<MainWindow> WindowFixture::make_window(int meter_code) const
{
    auto made = std::make_unique<MainWindow>();
    // Closing the meter dialog unchosen would end the test program.
    made->end_program = [] {};
    made->Form_Load();
    made->Form7->Combo22->setListIndex(meter_list_position(meter_code));
    made->Form7->Command1_Click();
    return made;
}
