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
}  // namespace message_box
