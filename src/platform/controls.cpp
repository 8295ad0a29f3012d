#include "platform/controls.h"

#include <QKeyEvent>
#include <QSignalBlocker>

namespace {
// The character code a key gives, as a typed character reaches a text box:
// Backspace 8, Enter 13, Escape 27, Ctrl with a letter 1 to 26, a printable
// character its own code; 0 for a key that types nothing (arrows, Delete, F keys).
int key_code(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 0;
    default: break;
    }
    // AltGr reports Ctrl with Alt and types a character of its own.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    const QString text = event.text();
    if (text.size() != 1)
        return 0;
    const int code = text.at(0).unicode();
    return code == 0x7F ? 0 : code;
}
}  // namespace

TextBox::TextBox(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TextBox::Change);
}

void TextBox::keyPressEvent(QKeyEvent* event)
{
    int keyAscii = key_code(*event);
    if (keyAscii != 0 && keyPress) {
        keyPress(keyAscii);
        if (keyAscii == 0)
            return;
    }
    QLineEdit::keyPressEvent(event);
}

DropDown::DropDown(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this](int) { emit Click(); });
}

void DropDown::addEntry(const QString& text)
{
    const int before = currentIndex();
    const QSignalBlocker blocker(this);
    addItem(text);
    // Qt selects the first entry of an empty list unless a placeholder is set.
    if (currentIndex() != before)
        setCurrentIndex(before);
}

void DropDown::clearEntries()
{
    const QSignalBlocker blocker(this);
    clear();
}

void DropDown::setListIndex(int index)
{
    if (index < -1 || index >= count() || index == currentIndex())
        return;
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
    emit Click();
}

void DropDown::setShownText(const QString& text)
{
    const QSignalBlocker blocker(this);
    setPlaceholderText(text);
    setCurrentIndex(-1);
}

QString DropDown::shownText() const
{
    return currentIndex() >= 0 ? currentText() : placeholderText();
}

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent)
{
    connect(this, &QCheckBox::toggled, this, &CheckBox::Click);
}

OptionButton::OptionButton(const QString& caption, QWidget* parent) : QRadioButton(caption, parent)
{
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
}

ColourLabel::ColourLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(true);
    QPalette own = palette();
    own.setColor(QPalette::Window, Qt::white);
    own.setColor(QPalette::Base, Qt::white);
    setPalette(own);
}

void ColourLabel::setBackColor(const QColor& colour)
{
    if (colour == backColor())
        return;
    // The label's own palette (set above, so no longer inherited) is the one
    // it paints its background from; it has no children to pass it on to.
    QPalette& own = const_cast<QPalette&>(palette());
    own.setColor(QPalette::Window, colour);
    update();
}
