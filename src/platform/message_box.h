#pragma once
// Every warning of the tool goes through here: a modal message box with the
// exclamation icon; tests install a recorder that returns at once.
#include <QString>
#include <functional>

namespace message_box {
using Presenter = std::function<void(const QString& text, const QString& title)>;

void show(const QString& text, const QString& title);
// Replaces the presenter; an empty one restores the real message box.
void install(Presenter presenter);
// The program ends with no one to answer: from now on no box opens, whatever
// asks for one, and each text goes with its title to standard error, in place
// of the box and of any presenter. For the rest of the process.
void divert_to_standard_error();
}  // namespace message_box
