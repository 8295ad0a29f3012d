// The tool's message boxes, opened for real and left open: whose window each
// belongs to, before, while and after that window is there, and a box asked
// for again while the same one waits for its OK.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "platform/message_box.h"

namespace {
QList<QMessageBox*> open_boxes()
{
    QList<QMessageBox*> open;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            open.append(box);
    return open;
}

void answer(QMessageBox* box)
{
    box->button(QMessageBox::Ok)->click();
}
}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void boxesBelongToTheWindowTold();
    void sameBoxWhileOneIsOpen();
    void cleanup();
};

void MessageBoxTest::cleanup()
{
    for (QMessageBox* box : open_boxes())
        delete box;
    message_box::install({});
}

// Before a window is told, a box is modal to the whole program. Once one is,
// each box is that window's, whichever window is active, also while the
// window is hidden; once it is gone, no box opens and what it waits for runs.
void MessageBoxTest::boxesBelongToTheWindowTold()
{
    message_box::show("before", "T");
    QCOMPARE(open_boxes().size(), 1);
    QCOMPARE(open_boxes().front()->parentWidget(), nullptr);
    QCOMPARE(open_boxes().front()->windowModality(), Qt::ApplicationModal);
    answer(open_boxes().front());

    auto main = std::make_unique<QWidget>();
    main->setObjectName("main");
    main->show();
    QWidget other;  // a window of the tool beside the main one
    other.show();
    message_box::set_owner(main.get());
    for (QWidget* active : {&other, static_cast<QWidget*>(nullptr)}) {
        QApplication::setActiveWindow(active);
        message_box::show(active ? "other active" : "none active", "T");
    }
    main->hide();
    message_box::show("main hidden", "T");
    QCOMPARE(open_boxes().size(), 3);
    for (QMessageBox* box : open_boxes()) {
        QCOMPARE(box->parentWidget(), main.get());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
    }

    message_box::owner_gone(main.get());
    main.reset();
    QVERIFY(open_boxes().isEmpty());
    bool answered = false;
    message_box::show("after", "T", &other, [&answered] { answered = true; });
    QTRY_VERIFY(answered);
    QVERIFY(open_boxes().isEmpty());

    // A window told later takes its place.
    QWidget next;
    next.show();
    message_box::set_owner(&next);
    message_box::show("next", "T");
    QCOMPARE(open_boxes().size(), 1);
    QCOMPARE(open_boxes().front()->parentWidget(), &next);
}

// The same title and text while such a box is open: nothing opens, and what
// each call waits for runs once the open box is answered. Another title or
// text opens its own box; a presenter that answers at once sees every call.
void MessageBoxTest::sameBoxWhileOneIsOpen()
{
    QWidget main;
    main.show();
    message_box::set_owner(&main);
    int first = 0;
    int second = 0;
    message_box::show("DEVICE DISCONNECTED", "A", &main, [&first] { ++first; });
    message_box::show("DEVICE DISCONNECTED", "A", &main, [&second] { ++second; });
    message_box::show("DEVICE DISCONNECTED", "B");
    message_box::show("Another text", "A");
    QCOMPARE(open_boxes().size(), 3);

    QMessageBox* same = nullptr;
    for (QMessageBox* box : open_boxes())
        if (box->windowTitle() == "A" && box->text() == "DEVICE DISCONNECTED")
            same = box;
    QVERIFY(same);
    answer(same);
    QTRY_VERIFY(first == 1 && second == 1);
    QCOMPARE(open_boxes().size(), 2);
    // Answered, the box is asked for anew.
    message_box::show("DEVICE DISCONNECTED", "A");
    QCOMPARE(open_boxes().size(), 3);

    for (QMessageBox* box : open_boxes())
        delete box;
    QStringList presented;
    message_box::install([&presented](const QString& text, const QString& title) { presented.append(title + ": " + text); });
    message_box::show("DEVICE DISCONNECTED", "A", &main, [&first] { ++first; });
    message_box::show("DEVICE DISCONNECTED", "A", &main, [&second] { ++second; });
    QCOMPARE(presented, QStringList(2, "A: DEVICE DISCONNECTED"));
    QTRY_VERIFY(first == 2 && second == 2);
    QVERIFY(open_boxes().isEmpty());
}

QTEST_MAIN(MessageBoxTest)
#include "test_message_box.moc"
