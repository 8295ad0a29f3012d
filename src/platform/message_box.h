#pragma once
// Every warning of the tool goes through here: a message box with the
// exclamation icon, window-modal to the window the boxes belong to, opened
// without an event loop of its own: the call returns at once and the tool
// goes on (polling, replies, deadlines, saves) while the box waits for its OK.
// A box with the same title and text as one still open is not opened again.
// Tests install a recorder in its place.
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace message_box {
using Presenter = std::function<void(const QString& text, const QString& title)>;

void show(const QString& text, const QString& title);
// The same, and once the box is answered (at once where no box opens, and
// for a presenter that opens none) `answered` runs from the event loop,
// unless `context` is gone by then. Where the same box is still open,
// `answered` runs once that one is answered.
void show(const QString& text, const QString& title, const QObject* context, std::function<void()> answered);
// Opens the box itself, whatever presenter is installed and whatever boxes
// are open; it stays open until it is answered, and deletes itself then. A
// test's presenter may call it to leave boxes open as nobody at the screen
// would.
void open_box(const QString& text, const QString& title, const QObject* context = nullptr,
              std::function<void()> answered = {});
// The window every box belongs to from now on: a box is its child, modal to
// it alone, so it never keeps the program running once that window has
// closed. Until a window is told (a part run without the main window) a box
// belongs to none and is modal to the whole program.
void set_owner(QWidget* window);
// The window told is going: from now on no box opens (no one is left to
// answer it), and each text goes with its title to standard error. A later
// window told takes its place.
void owner_gone(const QWidget* window);
// Replaces the presenter; an empty one restores the real message box.
void install(Presenter presenter);
// The program ends with no one to answer: from now on no box opens, whatever
// asks for one, and each text goes with its title to standard error, in place
// of the box and of any presenter. For the rest of the process.
void divert_to_standard_error();
}  // namespace message_box
