#pragma once
// The start-up every window test shares: a main window on a chosen meter,
// with its home folder in a temporary directory, its message boxes recorded
// instead of shown, its search broadcasts kept on loopback and, when a test
// asks, its clock in the test's hand. The folders' fixtures build on it.
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QMessageBox;

#include <memory>
#include <optional>

#include "excel_log/log_book.h"
#include "meter_link/main_window.h"

// A loopback address where this test program holds the tool's two discovery
// ports for its whole run, reading nothing there: broadcasts sent there never
// leave the machine, and no other program hears them, neither another test
// program nor one that listens on those ports of every address.
const QHostAddress& unheard_broadcast_target();

// One message box the tool showed.
struct shown_message {
    QString text;
    QString title;
    friend bool operator==(const shown_message&, const shown_message&) = default;
};

// Position of a meter code in the meter selection dialog's list; -1 for none.
int meter_list_position(int meter_code);

struct window_fixture_options {
    // Where the search broadcasts go; unset: where the test program sent them.
    std::optional<QHostAddress> broadcast_target = unheard_broadcast_target();
    // Set: the tool's clock shows the fixture's `now`, which starts here.
    std::optional<QDateTime> clock;
    // Each box the tool shows is also opened for real and stays open, as
    // with nobody at the screen, until the test answers it.
    bool boxes_stay_open = false;
};

class WindowFixture {
public:
    using Options = window_fixture_options;

    // The surroundings only: open() makes the window.
    explicit WindowFixture(const Options& options = {});
    explicit WindowFixture(int meter_code, const Options& options = {});
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // Makes the fixture's window on the meter of `meter_code`, in place of
    // any it had.
    MainWindow& open(int meter_code);
    // A window started as the fixture's own, in the same surroundings; a test
    // may run it beside the fixture's.
    std::unique_ptr<MainWindow> make_window(int meter_code) const;

    MainWindow& w() const { return *window; }
    QString home() const { return home_.path(); }

    // The message boxes open now, in no particular order (options.boxes_stay_open).
    static QList<QMessageBox*> open_boxes();
    // Presses OK in each box open now.
    static void answer_boxes();

    std::unique_ptr<MainWindow> window;
    QStringList messages;        // every message box, as "title: text"
    QList<shown_message> boxes;  // the same boxes, text and title apart
    QDateTime now;               // the tool's time, when the options set a clock

private:
    QTemporaryDir home_;
    QByteArray savedHome_;
    bool ownsClock_ = false;
};
