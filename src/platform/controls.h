#pragma once
// Thin control classes that give Qt's widgets the event rules the tool relies on:
// a write from code raises the same event as the operator's change, synchronously
// and only when the value changes; filling or clearing a drop-down raises nothing.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>

// QWidget::hide() without its call when hide() left the widget hidden
// already (the test QWidget::setVisible makes itself): the polled values hide
// a status box again and again.
inline void ensure_hidden(QWidget& widget)
{
    if (!widget.isHidden() || !widget.testAttribute(Qt::WA_WState_ExplicitShowHide))
        widget.hide();
}

// Text box: Change on every change of the text (typed or written by code);
// KeyPress sees the code of each key that types a character (Backspace 8,
// Enter 13, Escape 27, Ctrl+letter 1 to 26) and may drop it by setting 0.
// Tab never reaches it: it moves the focus.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);
    std::function<void(int& keyAscii)> keyPress;
    void setLocked(bool locked) { setReadOnly(locked); }

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Drop-down list: Click when the operator picks an entry, or when code sets a
// different list index. Nothing is selected after a fill or a clear.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);
    void addEntry(const QString& text);
    void clearEntries();
    int listIndex() const { return currentIndex(); }
    void setListIndex(int index);
    // Text shown while nothing is selected; writing it deselects without a Click.
    void setShownText(const QString& text);
    // What the box shows: the selected entry, else the shown text.
    QString shownText() const;

signals:
    void Click();
};

// Check box: Click whenever its value changes, by the operator or by code.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& caption, QWidget* parent = nullptr);
    bool value() const { return isChecked(); }
    void setValue(bool on) { setChecked(on); }

signals:
    void Click();
};

// Option button: Click when it becomes selected, by the operator or by code.
class OptionButton : public QRadioButton {
    Q_OBJECT
public:
    explicit OptionButton(const QString& caption, QWidget* parent = nullptr);
    bool value() const { return isChecked(); }
    void setValue(bool on) { setChecked(on); }

signals:
    void Click();
};

// Label whose back colour is the Window colour of its palette, changed in
// place: a light that changes colour many times a second would otherwise pay
// for a palette resolved against the window's and announced to the label at
// every change.
class ColourLabel : public QLabel {
    Q_OBJECT
public:
    explicit ColourLabel(QWidget* parent = nullptr);
    QColor backColor() const { return palette().color(QPalette::Window); }
    void setBackColor(const QColor& colour);
};
