#pragma once
// Every warning of the tool goes through here: a modal message box with the
// exclamation icon, opened without an event loop of its own: the call returns
// at once and the tool goes on (polling, replies, deadlines, saves) while the
// box waits for its OK. Tests install a recorder in its place.
#include <QString>
#include <functional>

class QObject;

namespace message_box {
using Presenter = std::function<void(const QString& text, const QString& title)>;

void show(const QString& text, const QString& title);
// The same, and once the box is answered (at once for a presenter, and where
// no box opens) `answered` runs from the event loop, unless `context` is
// gone by then.
void show(const QString& text, const QString& title, const QObject* context, std::function<void()> answered);
// Opens the box itself, whatever presenter is installed; it stays open until
// it is answered, and deletes itself then. A test's presenter may call it to
// leave boxes open as nobody at the screen would.
void open_box(const QString& text, const QString& title, const QObject* context = nullptr,
              std::function<void()> answered = {});
// Replaces the presenter; an empty one restores the real message box.
void install(Presenter presenter);
// The program ends with no one to answer: from now on no box opens, whatever
// asks for one, and each text goes with its title to standard error, in place
// of the box and of any presenter. For the rest of the process.
void divert_to_standard_error();
}  // namespace message_box
