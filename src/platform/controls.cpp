#include "platform/controls.h"

#include <QKeyEvent>
#include <QSignalBlocker>

TextBox::TextBox(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TextBox::Change);
}

void TextBox::keyPressEvent(QKeyEvent* event)
{
    int keyAscii = 0;
    if (event->key() == Qt::Key_Backspace)
        keyAscii = 8;
    else if (event->text().size() == 1 && event->text().at(0).unicode() >= 32)
        keyAscii = event->text().at(0).unicode();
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
