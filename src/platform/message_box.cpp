#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {
message_box::Presenter& presenter()
{
    static message_box::Presenter current;
    return current;
}

bool diverted = false;

// The window the box belongs to: never another box, which deletes itself
// (and so its children) when it is answered.
QWidget* box_parent()
{
    QWidget* parent = QApplication::activeWindow();
    while (parent && qobject_cast<QMessageBox*>(parent))
        parent = parent->parentWidget();
    return parent;
}
}  // namespace

void message_box::show(const QString& text, const QString& title)
{
    show(text, title, nullptr, {});
}

void message_box::show(const QString& text, const QString& title, const QObject* context,
                       std::function<void()> answered)
{
    if (diverted || presenter()) {
        if (diverted) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
            std::fflush(stderr);
        } else {
            presenter()(text, title);
        }
        if (answered && context)
            QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(answered), Qt::QueuedConnection);
        return;
    }
    open_box(text, title, context, std::move(answered));
}

void message_box::open_box(const QString& text, const QString& title, const QObject* context,
                           std::function<void()> answered)
{
    if (diverted)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, box_parent());
    box->setObjectName(QStringLiteral("message_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (answered && context)
        QObject::connect(box, &QDialog::finished, context, std::move(answered), Qt::QueuedConnection);
    // Modal to the tool's windows, but the caller's step goes on at once: no
    // event loop runs inside it.
    if (box->parentWidget()) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void message_box::install(Presenter presenter_)
{
    presenter() = std::move(presenter_);
}

void message_box::divert_to_standard_error()
{
    diverted = true;
}
