#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "platform/event_gate.h"

namespace {
message_box::Presenter& presenter()
{
    static message_box::Presenter current;
    return current;
}

bool diverted = false;
}  // namespace

void message_box::show(const QString& text, const QString& title)
{
    if (diverted) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
        std::fflush(stderr);
        return;
    }
    if (presenter()) {
        presenter()(text, title);
        return;
    }
    // Ticks and replies wait while the box's own event loop runs.
    EventGate::Hold hold;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void message_box::install(Presenter presenter_)
{
    presenter() = std::move(presenter_);
}

void message_box::divert_to_standard_error()
{
    diverted = true;
}
