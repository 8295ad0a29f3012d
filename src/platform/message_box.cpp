#include "platform/message_box.h"

#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
message_box::Presenter& presenter()
{
    static message_box::Presenter current;
    return current;
}

bool diverted = false;
// A presenter runs, and the box it opened.
bool presenting = false;
QPointer<QMessageBox> opened_by_presenter;

// The windows told, the last one the boxes' owner. Once one has been told,
// an empty list means the owner is gone.
std::vector<QPointer<QWidget>>& owners()
{
    static std::vector<QPointer<QWidget>> told;
    return told;
}
bool owner_told = false;

QWidget* owner()
{
    std::vector<QPointer<QWidget>>& told = owners();
    std::erase_if(told, [](const QPointer<QWidget>& window) { return window.isNull(); });
    return told.empty() ? nullptr : told.back().data();
}

// Every box opened, as long as it lasts.
std::vector<QPointer<QMessageBox>>& boxes()
{
    static std::vector<QPointer<QMessageBox>> opened;
    return opened;
}

QMessageBox* open_box_like(const QString& text, const QString& title)
{
    for (const QPointer<QMessageBox>& box : boxes())
        if (box && box->isVisible() && box->text() == text && box->windowTitle() == title)
            return box.data();
    return nullptr;
}

void tell_standard_error(const QString& text, const QString& title)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
    std::fflush(stderr);
}

void answer_at_once(const QObject* context, std::function<void()> answered)
{
    if (answered && context)
        QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(answered), Qt::QueuedConnection);
}

void on_answer(QMessageBox* box, const QObject* context, std::function<void()> answered)
{
    if (answered && context)
        QObject::connect(box, &QDialog::finished, context, std::move(answered), Qt::QueuedConnection);
}
}  // namespace

void message_box::show(const QString& text, const QString& title)
{
    show(text, title, nullptr, {});
}

void message_box::show(const QString& text, const QString& title, const QObject* context,
                       std::function<void()> answered)
{
    if (diverted) {
        tell_standard_error(text, title);
        answer_at_once(context, std::move(answered));
        return;
    }
    // The same box still waits for its OK: it says all this one would.
    if (QMessageBox* same = open_box_like(text, title)) {
        on_answer(same, context, std::move(answered));
        return;
    }
    if (presenter()) {
        // A presenter that opens the box itself leaves `answered` to it.
        opened_by_presenter = nullptr;
        presenting = true;
        presenter()(text, title);
        presenting = false;
        if (opened_by_presenter)
            on_answer(opened_by_presenter, context, std::move(answered));
        else
            answer_at_once(context, std::move(answered));
        return;
    }
    open_box(text, title, context, std::move(answered));
}

void message_box::open_box(const QString& text, const QString& title, const QObject* context,
                           std::function<void()> answered)
{
    QWidget* parent = owner();
    if (diverted || (owner_told && !parent)) {
        if (!diverted)
            tell_standard_error(text, title);
        answer_at_once(context, std::move(answered));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("message_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::erase_if(boxes(), [](const QPointer<QMessageBox>& open) { return open.isNull(); });
    boxes().emplace_back(box);
    if (presenting)
        opened_by_presenter = box;
    on_answer(box, context, std::move(answered));
    // The caller's step goes on at once: no event loop runs inside it. A box
    // of the owner is modal to it alone and never keeps the program running
    // once the owner has closed.
    if (parent) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void message_box::set_owner(QWidget* window)
{
    std::erase(owners(), QPointer<QWidget>(window));
    owners().emplace_back(window);
    owner_told = true;
}

void message_box::owner_gone(const QWidget* window)
{
    std::erase_if(owners(), [window](const QPointer<QWidget>& told) { return told.data() == window; });
}

void message_box::install(Presenter presenter_)
{
    presenter() = std::move(presenter_);
}

void message_box::divert_to_standard_error()
{
    diverted = true;
}
