// The device search on a network of two hosts: the tool on one, a device of
// each family on the other, in network namespaces the test makes (as root).
// The broadcasts go to the limited broadcast address as on a plant network,
// and leave the tool's namespace only towards the devices' one. The devices'
// host also serves Modbus/TCP, for a network write whose echo never comes.
#include <QNetworkDatagram>
#include <QPushButton>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include "network/device_search.h"
#include "network/network_block.h"
#include "network/search_replies.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"
#include "platform/socket_link.h"
#include "platform/tab_control.h"
#include "support/namespace_network.h"
#include "support/scripted_raw_server.h"
#include "support/window_fixture.h"

namespace {
// A device on the devices' host: it hears the broadcasts on its family's
// port, keeps them and answers each at once.
class Device : public QObject {
public:
    Device(quint16 port, QByteArray answer) : port_(port), answer_(std::move(answer))
    {
        connect(&socket_, &QUdpSocket::readyRead, this, [this] {
            while (socket_.hasPendingDatagrams()) {
                const QNetworkDatagram request = socket_.receiveDatagram();
                requests << request.data();
                socket_.writeDatagram(answer_, request.senderAddress(), quint16(request.senderPort()));
            }
        });
    }
    // In the devices' namespace only: the socket belongs to the namespace it is made in.
    bool listen() { return socket_.bind(QHostAddress::AnyIPv4, port_); }

    QList<QByteArray> requests;

private:
    QUdpSocket socket_;
    quint16 port_;
    QByteArray answer_;
};

QByteArray second_family_answer(const QHostAddress& address)
{
    QByteArray reply(search_replies::second_family_reply_bytes, '\0');
    const quint32 ip = address.toIPv4Address();
    for (int i = 0; i < 4; ++i)
        reply[3 + i] = char(ip >> (24 - 8 * i));
    const char mac[] = {0, 17, 34, 51, 68, 85};
    for (int i = 0; i < 6; ++i)
        reply[34 + i] = mac[i];
    reply.replace(41, 3, "GW2");
    return reply;
}

// The Modbus/TCP side of the first-family device, for a meter of code 40: its
// network block (named "NODE5") and an open Password parameter are read; the
// write of the block gets no echo.
QByteArray withholding_echo(const QByteArray& request)
{
    constexpr quint16 block_start = 80;
    constexpr quint16 password_register = 70;
    if (request.size() < 12 || quint8(request[7]) != 3)
        return {};
    const quint16 start = quint16(quint8(request[8]) << 8 | quint8(request[9]));
    if (start == block_start)
        return ScriptedRawServer::registersReply(3, {0xC612, 0x2502, 0xFFFF, 0xFF00, 0xC612, 0x2501, 0, 502,
                                                     quint16('N' << 8 | 'O'), quint16('D' << 8 | 'E'),
                                                     quint16('5' << 8), 0, 0, 0, 0, 0});
    if (start == password_register)
        return ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(1.0f));
    return {};
}
}  // namespace

class DiscoveryNetworkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstFamilyHasItsTurnAfterABusyStartUp();
    void unconfirmedWriteStaysReported_data();
    void unconfirmedWriteStaysReported();

private:
    std::unique_ptr<NamespaceNetwork> network_;
    std::unique_ptr<Device> first_;
    std::unique_ptr<Device> second_;
};

void DiscoveryNetworkTest::initTestCase()
{
    network_ = std::make_unique<NamespaceNetwork>();
    if (!network_->ready())
        QSKIP(qPrintable(QStringLiteral("no network namespaces can be made here (they need root): ")
                         + network_->why()));
    first_ = std::make_unique<Device>(search_replies::first_family_port, "NODE1\r\n00-11-22-33-44-55\r\n");
    second_ = std::make_unique<Device>(search_replies::second_family_port,
                                       second_family_answer(NamespaceNetwork::address(NamespaceNetwork::devices)));
    const NamespaceNetwork::Entered devices(*network_, NamespaceNetwork::devices);
    if (!devices.ok())
        QSKIP("this process may not enter the network namespaces it made");
    QVERIFY(first_->listen());
    QVERIFY(second_->listen());
}

void DiscoveryNetworkTest::cleanupTestCase()
{
    SockMain::redirectBroadcast(unheard_broadcast_target());
    first_.reset();
    second_.reset();
    network_.reset();
}

void DiscoveryNetworkTest::firstFamilyHasItsTurnAfterABusyStartUp()
{
    const NamespaceNetwork::Entered tool(*network_, NamespaceNetwork::tool);
    QVERIFY(tool.ok());
    const QString device_address = NamespaceNetwork::address(NamespaceNetwork::devices).toString();
    constexpr int searches = 10;
    for (int search = 0; search < searches; ++search) {
        first_->requests.clear();
        second_->requests.clear();
        QElapsedTimer since;
        since.start();
        // Start-up, broadcasting to the network as the tool does.
        WindowFixture fixture(40, {.broadcast_target = QHostAddress(), .clock = std::nullopt});
        MainWindow& window = fixture.w();
        const int interval = window.Timer8->interval();
        // Timer8 ticks from start-up. A busy start-up keeps the thread past
        // one of its ticks, but not a whole interval past it, and the operator
        // opens the search page right after that late tick.
        int secondFamilyWhenNearlyOver = -1;
        QTimer nearlyOver;
        nearlyOver.setSingleShot(true);
        nearlyOver.setTimerType(Qt::PreciseTimer);
        connect(&nearlyOver, &QTimer::timeout, &window, [&] {
            secondFamilyWhenNearlyOver = window.device_search().second_family();
            // The second step is taken by hand from here: the first family's
            // answer is listed however long this machine takes to read it.
            window.Timer8->setInterval(0);
        });
        bool opened = false;
        const QMetaObject::Connection openAfterTick = connect(window.Timer8, &IntervalTimer::Timer, &window, [&] {
            if (std::exchange(opened, true))
                return;
            // Qt times timers out in the order they fall due: this one, due
            // before the first family's interval is over, comes before a
            // second step that keeps to that interval.
            nearlyOver.start(interval - interval / 10);
            window.SSTab1->setCurrentPage(2);
        });
        while (since.elapsed() < interval + interval * 2 / 3)
            QThread::msleep(quint64(interval + interval * 2 / 3 - since.elapsed()));
        QTRY_VERIFY_WITH_TIMEOUT(secondFamilyWhenNearlyOver >= 0, 30000);
        disconnect(openAfterTick);
        QVERIFY2(!secondFamilyWhenNearlyOver,
                 qPrintable(QStringLiteral("search %1: the second family's broadcast came before the first "
                                           "family's interval was over")
                                .arg(search)));
        QTRY_COMPARE_WITH_TIMEOUT(window.ListView2->itemCount(), 1, 30000);
        QCOMPARE(window.ListView2->text(1, 0), device_address);
        QCOMPARE(window.ListView2->text(1, 1), QString("NODE1"));
        QCOMPARE(first_->requests, QList<QByteArray>{search_replies::first_family_request()});
        QVERIFY(second_->requests.isEmpty());

        window.Timer8->fire();
        QTRY_COMPARE_WITH_TIMEOUT(window.ListView2->itemCount(), 2, 30000);
        QCOMPARE(window.ListView2->text(2, 1), QString("GW2"));
        QCOMPARE(second_->requests, QList<QByteArray>{search_replies::second_family_request()});
        QCOMPARE(first_->requests.size(), 1);
    }
}

void DiscoveryNetworkTest::unconfirmedWriteStaysReported_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("a device picked") << "pick";
    QTest::newRow("SEARCH DEVICES") << "search";
    QTest::newRow("the page left and entered again") << "page";
}

// A network write whose echo never comes is reported when its watchdog runs
// out, and the report stays in view through the search that follows, both
// families of it, until the operator acts on the page.
void DiscoveryNetworkTest::unconfirmedWriteStaysReported()
{
    QFETCH(QString, action);
    ScriptedRawServer modbus;
    modbus.setResponder(withholding_echo);
    {
        const NamespaceNetwork::Entered devices(*network_, NamespaceNetwork::devices);
        QVERIFY(devices.ok());
        QVERIFY(modbus.listen(0, NamespaceNetwork::address(NamespaceNetwork::devices)));
    }
    const NamespaceNetwork::Entered tool(*network_, NamespaceNetwork::tool);
    QVERIFY(tool.ok());
    WindowFixture fixture(40, {.broadcast_target = QHostAddress(), .clock = std::nullopt});
    MainWindow& window = fixture.w();
    // The second family's step is taken by hand.
    window.Timer8->setInterval(0);
    window.txtPort->setText(QString::number(modbus.port()));
    window.SSTab1->setCurrentPage(2);
    QTRY_COMPARE_WITH_TIMEOUT(window.ListView2->itemCount(), 1, 30000);
    QCOMPARE(window.ListView2->text(1, 1), QString("NODE1"));
    emit window.ListView2->itemClick(1);
    QTRY_COMPARE_WITH_TIMEOUT(window.hostname->text(), QString("NODE5"), 30000);
    window.update->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.network_block().network_write_pending(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(quint8(modbus.requests().back().bytes[7]), quint8(16), 30000);

    // The echo's watchdog runs out: reported, and the search starts again.
    QTRY_COMPARE_WITH_TIMEOUT(window.error_in_scan->text(), QString("ERROR IN TRANSMISSION"), 30000);
    QVERIFY(!window.error_in_scan->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(window.ListView2->itemCount(), 1, 30000);
    second_->requests.clear();
    window.Timer8->fire();
    QTRY_COMPARE_WITH_TIMEOUT(window.ListView2->itemCount(), 2, 30000);
    QCOMPARE(window.ListView2->text(2, 1), QString("GW2"));
    QCOMPARE(second_->requests, QList<QByteArray>{search_replies::second_family_request()});
    QVERIFY2(!window.error_in_scan->isHidden(), "the report went with the search that followed it");
    QCOMPARE(window.error_in_scan->text(), QString("ERROR IN TRANSMISSION"));
    // UPDATE waits for a pick, which ends the report before it.
    QVERIFY(!window.update->isEnabled());

    if (action == "pick") {
        emit window.ListView2->itemClick(2);
    } else if (action == "search") {
        window.Command7->click();
    } else {
        window.SSTab1->setCurrentPage(0);
        window.SSTab1->setCurrentPage(2);
    }
    QVERIFY(window.error_in_scan->isHidden());
}

QTEST_MAIN(DiscoveryNetworkTest)
#include "test_discovery_network.moc"
