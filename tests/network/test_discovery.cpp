// The device search against fake devices of both families on loopback: the
// broadcasts reach the fixed discovery ports of a loopback address, the devices answer.
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>

#include "network/device_search.h"
#include "network/network_block.h"
#include "network/no_device_dialog.h"
#include "network/search_replies.h"
#include "network_fixture.h"
#include "platform/tab_control.h"
#include "support/held_port.h"
#include "support/scripted_udp_peer.h"
#include "support/simulated_gateway.h"

using network_test::Window;

namespace {
QByteArray second_reply(const QString& address, std::array<quint8, 6> mac, const QByteArray& name, int size = 49)
{
    QByteArray reply(size, '\0');
    const quint32 ip = QHostAddress(address).toIPv4Address();
    for (int i = 0; i < 4; ++i)
        reply[3 + i] = char(ip >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i)
        reply[34 + i] = char(mac[std::size_t(i)]);
    for (int i = 0; i < name.size() && i < 8; ++i)
        reply[41 + i] = name[i];
    return reply;
}

// The fake devices listen on a loopback address of their own, set once they
// hold their ports there, so no other test program's search reaches them.
QString device_address;
const QByteArray first_answer("NODE1\r\n00-11-22-33-44-55\r\n");
QByteArray second_answer;

// A socket's receive queue as the kernel counts it.
struct receive_queue {
    quint32 bytes = 0;   // taken by the datagrams waiting
    quint32 buffer = 0;  // the receive buffer granted
    quint32 drops = 0;   // datagrams dropped for want of room
};

receive_queue queue_of(qintptr descriptor)
{
    std::array<quint32, SK_MEMINFO_VARS> info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_MEMINFO, info.data(), &size) != 0)
        return {};
    return {info[SK_MEMINFO_RMEM_ALLOC], info[SK_MEMINFO_RCVBUF], info[SK_MEMINFO_DROPS]};
}

// Sends a datagram and waits until the receiving socket has queued or dropped
// it: the queue then holds all that was sent, however late the kernel delivers.
bool send_settled(ScriptedUdpPeer& from, const ScriptedUdpPeer::Datagram& to, const QByteArray& bytes,
                  qintptr receiver)
{
    const receive_queue before = queue_of(receiver);
    from.replyTo(to, bytes);
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const receive_queue now = queue_of(receiver);
        if (now.bytes != before.bytes || now.drops != before.drops)
            return true;
        QThread::yieldCurrentThread();
    }
    return false;
}

qintptr udp_descriptor(const SockMain& socket)
{
    for (const QUdpSocket* udp : socket.findChildren<QUdpSocket*>())
        if (udp->socketDescriptor() >= 0)
            return udp->socketDescriptor();
    return -1;
}

// Counts the times a control is shown and hidden from now on.
class VisibilityLog : public QObject {
public:
    explicit VisibilityLog(QWidget* control) { control->installEventFilter(this); }
    int shown = 0;
    int hidden = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent)
            ++shown;
        else if (event->type() == QEvent::HideToParent)
            ++hidden;
        return false;
    }
};
}  // namespace

class DiscoveryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void bothFamiliesAreListed();
    void firstFamilyAnsweringAtOnceIsListed();
    void secondFamilyAloneWhenThePageIsEnteredAgain();
    void lateFirstFamilyReplyGivesNoRow();
    void droppedDatagrams_data();
    void droppedDatagrams();
    void replyOutsideSearchModeGivesNoRow();
    void devicesOfTwoAddressesAnswer();
    void atMost255RowsPerSearch();
    void floodOfRepeatsHidesNoOtherDevice();
    void floodWhileBusyHidesNoOtherDevice();
    void repeatedReplyAddsNoRow_data();
    void repeatedReplyAddsNoRow();
    void sameDeviceIsListedAgainInTheNextSearch();
    void timeoutWithoutPickShowsNothing();
    void timeoutAfterSecondFamilyPick_data();
    void timeoutAfterSecondFamilyPick();
    void pick_data();
    void pick();
    void firstFamilyPickCancelsTheSecondBroadcast();
    void failingBroadcastIsRetriedThenReported();
    void failingBroadcastAfterPickShowsNoDevice();

private:
    // Presses SEARCH DEVICES and waits until the first-family request arrived.
    void startSearch(Window& window);
    // Runs the second step of the search and waits for its request.
    void secondStep(Window& window);
    // Waits until the socket has handed `count` more datagrams to the window.
    void waitForDatagrams(QSignalSpy& spy, int count);

    QTemporaryDir home_;
    std::unique_ptr<ScriptedUdpPeer> first_;
    std::unique_ptr<ScriptedUdpPeer> second_;
    SimulatedGateway gateway_;
};

// The fake devices take the fixed discovery ports on the first loopback
// address from 127.0.7.1 on where both are free, and hold them for the whole
// run: test programs running side by side each have an address of their own,
// and none can take another's ports between two tests.
void DiscoveryTest::initTestCase()
{
    const QHostAddress address = first_loopback_address(7, [this](const QHostAddress& candidate) {
        auto first = std::make_unique<ScriptedUdpPeer>();
        auto second = std::make_unique<ScriptedUdpPeer>();
        if (!first->bind(search_replies::first_family_port, candidate)
            || !second->bind(search_replies::second_family_port, candidate))
            return false;
        first_ = std::move(first);
        second_ = std::move(second);
        return true;
    });
    device_address = address.toString();
    QVERIFY2(first_, "no loopback address has UDP ports 30303 and 1092 free for the fake devices");
    second_answer = second_reply(device_address, {0, 17, 34, 51, 68, 85}, "GW2");
    network_test::prepare_environment(home_, QHostAddress(device_address));
    QVERIFY(gateway_.start());
}

void DiscoveryTest::init()
{
    SockMain::redirectBroadcast(QHostAddress(device_address));
    first_->clear();
    second_->clear();
}

void DiscoveryTest::startSearch(Window& window)
{
    const int before = int(first_->datagrams().size());
    window->SSTab1->setCurrentPage(2);
    window->device_search().Command7_Click();
    QTRY_VERIFY(first_->datagrams().size() > before);
    QCOMPARE(first_->datagrams().last().bytes, QByteArray("D"));
}

void DiscoveryTest::secondStep(Window& window)
{
    const int before = int(second_->datagrams().size());
    QVERIFY(window->Timer8->isEnabled());
    window->Timer8->fire();
    QTRY_VERIFY(second_->datagrams().size() > before);
    QCOMPARE(second_->datagrams().last().bytes, search_replies::second_family_request());
}

void DiscoveryTest::waitForDatagrams(QSignalSpy& spy, int count)
{
    QTRY_COMPARE(spy.count(), count);
}

void DiscoveryTest::bothFamiliesAreListed()
{
    Window window;
    first_->addAutoReply(first_answer);
    second_->addAutoReply(second_answer);
    startSearch(window);
    QTRY_COMPARE(window->ListView2->itemCount(), 1);
    QCOMPARE(window->ListView2->text(1, 0), device_address);
    QCOMPARE(window->ListView2->text(1, 1), QString("NODE1"));
    QCOMPARE(window->ListView2->text(1, 2), QString("00-11-22-33-44-55"));
    QVERIFY(!window->device_search().search_reply_missing());
    // The first step starts no time-out.
    QVERIFY(!window->Timer3->isEnabled());

    secondStep(window);
    QVERIFY(window->device_search().second_family());
    QTRY_COMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(1, 1), QString("NODE1"));
    QCOMPARE(window->ListView2->text(2, 0), device_address);
    QCOMPARE(window->ListView2->text(2, 1), QString("GW2"));
    QCOMPARE(window->ListView2->text(2, 2), QString("02-5A-C3-73-44-55"));
    QCOMPARE(window->device_search().found_device_count(), uint8_t(2));
    // A reply stops the 10-second time-out that the second broadcast started.
    QCOMPARE(window->Timer3->interval(), 10000);
    QVERIFY(!window->Timer3->isEnabled());
    QVERIFY(window.warnings.isEmpty());
}

void DiscoveryTest::firstFamilyAnsweringAtOnceIsListed()
{
    Window window;
    first_->addAutoReply(first_answer);
    second_->addAutoReply(second_answer);
    // Timer8 ticks from start-up. The tool is busy past one of its ticks just
    // as the search starts, so that tick is already due when the page opens.
    // Timer8 reads the real clock, which a test cannot drive: only real time
    // makes its tick due while the thread is busy (a loaded machine only stays
    // busy longer). The interval is long so that the event loop surely comes
    // round within the one the page starts.
    constexpr int interval = 1000;
    QElapsedTimer since;
    since.start();
    window->Timer8->setInterval(interval);
    while (since.elapsed() <= interval + interval / 20)  // a Qt timer may time out 5% late
        QThread::msleep(quint64(interval + interval / 20 + 1 - since.elapsed()));
    window->SSTab1->setCurrentPage(2);
    // Qt times timers out in the order they fall due: once a timer started now
    // has, the due tick has had its turn. Opening the page dropped it.
    QTimer dueTicksRan;
    dueTicksRan.setSingleShot(true);
    dueTicksRan.setTimerType(Qt::PreciseTimer);
    QSignalSpy ran(&dueTicksRan, &QTimer::timeout);
    dueTicksRan.start(1);
    QVERIFY(ran.wait(30000));
    QVERIFY(!window->device_search().second_family());
    window->Timer8->setInterval(0);
    QTRY_COMPARE(window->ListView2->itemCount(), 1);
    QCOMPARE(window->ListView2->text(1, 1), QString("NODE1"));
    // The second family's turn still comes, and keeps the first family's row.
    QVERIFY(window->device_search().second_search_armed());
    secondStep(window);
    QTRY_COMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(1, 1), QString("NODE1"));
    QCOMPARE(window->ListView2->text(2, 1), QString("GW2"));
}

void DiscoveryTest::secondFamilyAloneWhenThePageIsEnteredAgain()
{
    Window window;
    second_->addAutoReply(second_answer);
    startSearch(window);
    secondStep(window);
    QTRY_COMPARE(window->ListView2->itemCount(), 1);

    window->SSTab1->setCurrentPage(0);
    second_->clearAutoReplies();
    second_->addAutoReply(second_reply(device_address, {1, 2, 3, 4, 5, 6}, "AGAIN"));
    const int firstRequests = int(first_->datagrams().size());
    window->SSTab1->setCurrentPage(2);
    // Rows are kept; the new one goes in at the top.
    QTRY_COMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(1, 1), QString("AGAIN"));
    QCOMPARE(window->ListView2->text(2, 1), QString("GW2"));
    QCOMPARE(int(first_->datagrams().size()), firstRequests);
}

void DiscoveryTest::lateFirstFamilyReplyGivesNoRow()
{
    Window window;
    startSearch(window);
    const ScriptedUdpPeer::Datagram request = first_->datagrams().last();
    secondStep(window);
    first_->replyTo(request, first_answer);
    // A reply of the second family, sent after the late one, is the last to
    // come: once its row is there, the late one has had its turn.
    second_->replyTo(second_->datagrams().last(), second_answer);
    const auto listed = [&](const QString& name) {
        for (int row = 1; row <= window->ListView2->itemCount(); ++row)
            if (window->ListView2->text(row, 1) == name)
                return true;
        return false;
    };
    QTRY_VERIFY(listed("GW2"));
    QCOMPARE(window->ListView2->itemCount(), 1);
}

void DiscoveryTest::droppedDatagrams_data()
{
    QTest::addColumn<bool>("secondFamily");
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty first-family datagram") << false << QByteArray();
    QTest::newRow("first family, line ends only") << false << QByteArray("\r\n\r\n");
    QTest::newRow("first family, 60000 bytes") << false << QByteArray(60000, 'N');
    QTest::newRow("second family, 48 bytes") << true << second_answer.left(48);
    QTest::newRow("second family, another address inside")
        << true << second_reply("192.168.1.5", {1, 2, 3, 4, 5, 6}, "FORGED");
    QTest::newRow("second family, another loopback address inside")
        << true << second_reply("127.0.0.9", {1, 2, 3, 4, 5, 6}, "FORGED");
}

void DiscoveryTest::droppedDatagrams()
{
    QFETCH(bool, secondFamily);
    QFETCH(QByteArray, datagram);
    Window window;
    startSearch(window);
    ScriptedUdpPeer* peer = first_.get();
    if (secondFamily) {
        secondStep(window);
        peer = second_.get();
    }
    window->device_search().set_search_reply_missing(true);
    window->Form6->show();
    const bool timing = window->Timer3->isEnabled();
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    peer->replyTo(peer->datagrams().last(), datagram);
    waitForDatagrams(arrivals, 1);
    QCOMPARE(window->ListView2->itemCount(), 0);
    QCOMPARE(window->device_search().found_device_count(), uint8_t(0));
    // Nothing of a dropped datagram counts as an answer.
    QVERIFY(window->device_search().search_reply_missing());
    QCOMPARE(window->Timer3->isEnabled(), timing);
    QVERIFY(window->Form6->isVisible());
}

void DiscoveryTest::replyOutsideSearchModeGivesNoRow()
{
    Window window;
    startSearch(window);
    secondStep(window);
    window->device_search().leave();
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    second_->replyTo(second_->datagrams().last(), second_answer);
    waitForDatagrams(arrivals, 1);
    QCOMPARE(window->ListView2->itemCount(), 0);
    QCOMPARE(window->device_search().found_device_count(), uint8_t(0));
}

void DiscoveryTest::devicesOfTwoAddressesAnswer()
{
    Window window;
    ScriptedUdpPeer other;
    if (!other.bind(0, QHostAddress("127.0.0.2")))
        QSKIP("127.0.0.2 cannot be bound here");
    startSearch(window);
    secondStep(window);
    const ScriptedUdpPeer::Datagram request = second_->datagrams().last();
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    other.replyTo(request, second_reply("127.0.0.2", {1, 2, 3, 4, 5, 6}, "TWO"));
    waitForDatagrams(arrivals, 1);
    // The same device answering from another address than its own gives nothing.
    other.replyTo(request, second_answer);
    waitForDatagrams(arrivals, 2);
    second_->replyTo(request, second_answer);
    waitForDatagrams(arrivals, 3);
    QCOMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(1, 0), QString("127.0.0.2"));
    QCOMPARE(window->ListView2->text(1, 1), QString("TWO"));
    QCOMPARE(window->ListView2->text(2, 0), device_address);
}

void DiscoveryTest::atMost255RowsPerSearch()
{
    Window window;
    startSearch(window);
    // As if 254 devices had answered already.
    window->device_search().set_found_device_count(254);
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    // Three devices answer; the list has room for one more.
    for (int i = 0; i < 3; ++i)
        first_->replyTo(first_->datagrams().last(), QStringLiteral("NODE%1\r\n").arg(i).toLatin1());
    waitForDatagrams(arrivals, 3);
    QCOMPARE(window->device_search().found_device_count(), uint8_t(255));
    QCOMPARE(window->ListView2->itemCount(), 1);
}

void DiscoveryTest::floodOfRepeatsHidesNoOtherDevice()
{
    Window window;
    startSearch(window);
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    // One device answers over and over: one row, however often. The answers
    // go in bursts the tool's socket can hold, so that every one arrives.
    constexpr int repeats = 300;
    constexpr int burst = 50;
    const auto answerRepeatedly = [&](ScriptedUdpPeer& device, const QByteArray& answer) {
        const int before = int(arrivals.count());
        for (int sent = 0; sent < repeats; sent += burst) {
            for (int i = 0; i < burst; ++i)
                device.replyTo(device.datagrams().last(), answer);
            waitForDatagrams(arrivals, before + sent + burst);
        }
    };
    answerRepeatedly(*first_, first_answer);
    QCOMPARE(window->ListView2->itemCount(), 1);
    QCOMPARE(window->device_search().found_device_count(), uint8_t(1));

    secondStep(window);
    answerRepeatedly(*second_, second_answer);
    QCOMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(1, 1), QString("NODE1"));
    QCOMPARE(window->ListView2->text(2, 1), QString("GW2"));
    QCOMPARE(window->device_search().found_device_count(), uint8_t(2));
}

void DiscoveryTest::floodWhileBusyHidesNoOtherDevice()
{
    ScriptedUdpPeer other;
    if (!other.bind(0, QHostAddress("127.0.0.2")))
        QSKIP("127.0.0.2 cannot be bound here");
    // How many of one device's answers a socket with the system's default
    // receive buffer holds.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const qintptr probed = probe.socketDescriptor();
    const ScriptedUdpPeer::Datagram toProbe{{}, QHostAddress::LocalHost, probe.localPort()};
    const quint32 defaultBuffer = queue_of(probed).buffer;
    QFile rmemMax("/proc/sys/net/core/rmem_max");
    QVERIFY(rmemMax.open(QIODevice::ReadOnly));
    if (defaultBuffer >= quint32(SockMain::udp_receive_buffer_bytes)
        || rmemMax.readAll().trimmed().toUInt() < defaultBuffer)
        QSKIP("this system grants no receive buffer of twice its default");
    int held = -1;  // the answer that found the queue full is not held
    while (queue_of(probed).drops == 0) {
        QVERIFY(send_settled(*first_, toProbe, first_answer, probed));
        ++held;
    }

    Window window;
    startSearch(window);
    const qintptr tool = udp_descriptor(*window->sockMain);
    QVERIFY(tool >= 0);
    const quint32 granted = queue_of(tool).buffer;
    // While this test holds the thread, so that nothing reads the tool's
    // socket, one device answers over and over, half as often again as the
    // default buffer holds, then a second device answers once. A system that
    // grants twice the default (a stock kernel) has room for them all.
    const int flood = held * 3 / 2;
    const ScriptedUdpPeer::Datagram request = first_->datagrams().last();
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    for (int i = 0; i < flood; ++i)
        QVERIFY(send_settled(*first_, request, first_answer, tool));
    QVERIFY(send_settled(other, request, "NODE2\r\n00-11-22-33-44-66\r\n", tool));
    const quint32 dropped = queue_of(tool).drops;
    QTRY_COMPARE_WITH_TIMEOUT(int(arrivals.count()), flood + 1 - int(dropped), 30000);
    qInfo("default buffer %u bytes held %d answers; granted %u bytes; %d sent, %u dropped", defaultBuffer, held,
          granted, flood + 1, dropped);
    QCOMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(2, 0), QString("127.0.0.2"));
    QCOMPARE(window->ListView2->text(2, 1), QString("NODE2"));
    QCOMPARE(dropped, 0u);
    QVERIFY(granted >= 2 * defaultBuffer);
}

void DiscoveryTest::repeatedReplyAddsNoRow_data()
{
    // A first-family reply, then another reply: from the same device's
    // address unless said otherwise, of the first family unless said otherwise.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<bool>("fromOtherAddress");
    QTest::addColumn<bool>("secondFamily");
    QTest::addColumn<int>("rows");
    QTest::newRow("same texts again") << first_answer << first_answer << false << false << 1;
    QTest::newRow("other host name, same address")
        << first_answer << QByteArray("NODE2\r\n00-11-22-33-44-55\r\n") << false << false << 2;
    QTest::newRow("other MAC text, same address")
        << first_answer << QByteArray("NODE1\r\n00-11-22-33-44-66\r\n") << false << false << 2;
    QTest::newRow("one line, then the same line with its line end")
        << QByteArray("NODE1") << QByteArray("NODE1\r\n") << false << false << 1;
    QTest::newRow("same texts from another address") << first_answer << first_answer << true << false << 2;
    QTest::newRow("same texts, other family")
        << QByteArray("GW2\r\n02-5A-C3-73-44-55") << second_answer << false << true << 2;
}

void DiscoveryTest::repeatedReplyAddsNoRow()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, then);
    QFETCH(bool, fromOtherAddress);
    QFETCH(bool, secondFamily);
    QFETCH(int, rows);
    ScriptedUdpPeer other;
    if (fromOtherAddress && !other.bind(0, QHostAddress("127.0.0.2")))
        QSKIP("127.0.0.2 cannot be bound here");
    Window window;
    startSearch(window);
    const ScriptedUdpPeer::Datagram request = first_->datagrams().last();
    QSignalSpy arrivals(window->sockMain, &SockMain::dataArrival);
    first_->replyTo(request, first);
    waitForDatagrams(arrivals, 1);
    QCOMPARE(window->ListView2->itemCount(), 1);
    if (secondFamily) {
        secondStep(window);
        second_->replyTo(second_->datagrams().last(), then);
    } else if (fromOtherAddress) {
        other.replyTo(request, then);
    } else {
        first_->replyTo(request, then);
    }
    waitForDatagrams(arrivals, 2);
    QCOMPARE(window->ListView2->itemCount(), rows);
    QCOMPARE(window->device_search().found_device_count(), uint8_t(rows));
}

void DiscoveryTest::sameDeviceIsListedAgainInTheNextSearch()
{
    Window window;
    second_->addAutoReply(second_answer);
    startSearch(window);
    secondStep(window);
    QTRY_COMPARE(window->ListView2->itemCount(), 1);
    // Entered again, the page searches the second family only and keeps the
    // rows: the device's answer to the new search is a row of that search.
    window->SSTab1->setCurrentPage(0);
    window->SSTab1->setCurrentPage(2);
    QTRY_COMPARE(window->ListView2->itemCount(), 2);
    QCOMPARE(window->ListView2->text(1, 1), QString("GW2"));
    QCOMPARE(window->ListView2->text(2, 1), QString("GW2"));
}

void DiscoveryTest::timeoutWithoutPickShowsNothing()
{
    Window window;
    startSearch(window);
    secondStep(window);
    QVERIFY(window->Timer3->isEnabled());
    window->Timer3->fire();
    QVERIFY(!window->Timer3->isEnabled());
    QVERIFY(!window->Form6->isVisible());
    QCOMPARE(window->ListView2->itemCount(), 0);
}

void DiscoveryTest::timeoutAfterSecondFamilyPick_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("no datagram") << false;
    QTest::newRow("one datagram") << true;
}

void DiscoveryTest::timeoutAfterSecondFamilyPick()
{
    QFETCH(bool, answered);
    Window window;
    startSearch(window);
    secondStep(window);
    // What a second-family pick leaves behind, then the restart after a write.
    window->device_search().set_second_family(true);
    window->device_search().set_second_search_armed(false);
    window->device_search().set_search_reply_missing(true);
    const int before = int(second_->datagrams().size());
    const int firstRequests = int(first_->datagrams().size());
    window->Timer2->fire();
    QTRY_VERIFY(second_->datagrams().size() > before);
    // Only the picked device's family is searched again.
    QCOMPARE(int(first_->datagrams().size()), firstRequests);
    QVERIFY(!window->Timer8->isEnabled());
    QVERIFY(window->Timer3->isEnabled());
    if (answered) {
        second_->replyTo(second_->datagrams().last(), second_answer);
        QTRY_COMPARE(window->ListView2->itemCount(), 1);
        QVERIFY(!window->Timer3->isEnabled());
    } else {
        window->Timer3->fire();
        QVERIFY(window->Form6->isVisible());
        QCOMPARE(window->Form6->message->text(), QString("NO DEVICE CONNECTED"));
    }
}

void DiscoveryTest::pick_data()
{
    QTest::addColumn<bool>("secondFamily");
    QTest::newRow("first family") << false;
    QTest::newRow("second family") << true;
}

void DiscoveryTest::pick()
{
    QFETCH(bool, secondFamily);
    Window window;
    window->txtPort->setText(QString::number(gateway_.port()));
    first_->addAutoReply(first_answer);
    second_->addAutoReply(second_answer);
    startSearch(window);
    QTRY_COMPARE(window->ListView2->itemCount(), 1);
    if (secondFamily) {
        secondStep(window);
        QTRY_COMPARE(window->ListView2->itemCount(), 2);
    }
    const int row = secondFamily ? 2 : 1;
    // As a reply time-out leaves it.
    window->network_parameter_window->setEnabled(false);
    window->ListView2->selectRow(row);
    emit window->ListView2->itemClick(row);
    QCOMPARE(window->txtHost->text(), device_address);
    QVERIFY(!window->device_search().search_mode());
    QVERIFY(window->network_block().network_read_pending());
    QVERIFY(window->device_search().search_reply_missing());
    QCOMPARE(window->device_search().second_family(), secondFamily);
    QCOMPARE(window->device_search().second_search_armed(), !secondFamily);
    QCOMPARE(window->sockMain->protocol(), int(SockMain::Tcp));
    QVERIFY(window->connection_established);
    QVERIFY(!window->SSTab1->pageAvailable(2));
    QCOMPARE(window->SSTab1->currentPage(), 2);
    QVERIFY(window->update->isEnabled());
    QVERIFY(window->network_parameter_window->isEnabled());
    QVERIFY(window->Timer6->isEnabled());
    QCOMPARE(window->Timer6->interval(), 10);
}

void DiscoveryTest::firstFamilyPickCancelsTheSecondBroadcast()
{
    Window window;
    window->txtPort->setText(QString::number(gateway_.port()));
    first_->addAutoReply(first_answer);
    startSearch(window);
    QTRY_COMPARE(window->ListView2->itemCount(), 1);
    QVERIFY(window->Timer8->isEnabled());
    emit window->ListView2->itemClick(1);
    QVERIFY(!window->Timer8->isEnabled());
    QCOMPARE(window->txtHost->text(), device_address);
}

void DiscoveryTest::failingBroadcastIsRetriedThenReported()
{
    Window window;
    // An IPv6 target cannot be reached from the IPv4 socket: every send fails.
    SockMain::redirectBroadcast(QHostAddress(QHostAddress::LocalHostIPv6));
    // The page's own broadcast fails, then SEARCH DEVICES is pressed at once:
    // still one search with one chain of retries.
    window->SSTab1->setCurrentPage(2);
    window->device_search().Command7_Click();
    VisibilityLog status(window->error_in_scan);
    QTRY_COMPARE(window->error_in_scan->text(), QString("ERROR IN TRANSMISSION"));
    QCOMPARE(status.shown, 1);
    QVERIFY(!window->device_search().broadcast_retry()->isActive());
    // Nothing is left to hide the report again or to broadcast once more.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents();
    QVERIFY(!window->error_in_scan->isHidden());
    QCOMPARE(status.shown, 1);
    QCOMPARE(status.hidden, 0);
    QCOMPARE(window->device_search().broadcast_failures(), 0);
    QVERIFY(!window->Form6->isVisible());
    QVERIFY(first_->datagrams().isEmpty());
}

void DiscoveryTest::failingBroadcastAfterPickShowsNoDevice()
{
    Window window;
    window->SSTab1->setCurrentPage(2);
    SockMain::redirectBroadcast(QHostAddress(QHostAddress::LocalHostIPv6));
    window->device_search().set_search_reply_missing(true);
    window->device_search().set_second_family(true);
    window->Timer2->fire();
    QVERIFY(window->Form6->isVisible());
    QVERIFY(second_->datagrams().isEmpty());
}

QTEST_MAIN(DiscoveryTest)
#include "test_discovery.moc"
