#include "support/window_fixture.h"

#include <QFile>

#include "meter_link/dialogs.h"
#include "meter_link/meter_types.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"

int meter_list_position(int meter_code)
{
    for (int position = 0; position < int(meter_type_table.size()); ++position)
        if (meter_type_table[std::size_t(position)].code == meter_code)
            return position;
    return -1;
}

WindowFixture::WindowFixture(const Options& options)
{
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home_.path()));
    if (options.broadcast_target)
        SockMain::redirectBroadcast(*options.broadcast_target);
    if (options.clock) {
        now = *options.clock;
        ownsClock_ = true;
        clock_source::install([this] { return now; });
    }
    message_box::install([this](const QString& text, const QString& title) {
        messages.append(title + QStringLiteral(": ") + text);
        boxes.append({text, title});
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
    message_box::install({});
    if (ownsClock_)
        clock_source::install({});
    qputenv("HOME", savedHome_);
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
