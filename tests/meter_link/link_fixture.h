#pragma once
// What the link tests share: a main window on a chosen meter (home folder in a
// temporary directory, message boxes recorded, broadcasts kept on loopback),
// a scripted gateway on loopback that answers like a meter unless told
// otherwise, and the expected text of every value cell.
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/register_catalogue.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "meter_link/polling_schedules.h"
#include "meter_link/request_link.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "support/scripted_raw_server.h"
#include "support/window_fixture.h"

namespace link_test {

// How long a test waits for a reply: one on loopback comes within
// milliseconds, but a busy machine may hold the whole process for seconds.
// Below the 13-second poll watchdog, which the tests leave to its clock.
constexpr int reply_wait_ms = 10000;

inline QByteArray float_bytes(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(bits, bytes.data());
    return bytes;
}

// The text a value cell shows for a float register pair.
inline QString float_text(float value)
{
    const QByteArray b = float_bytes(value);
    return MainWindow::value_cell_text(
        MainWindow::IEEE32toDouble(uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3])));
}

// A distinct value per register offset and cycle, so that a value in a wrong
// cell never passes for the right one.
inline float value_for(int offset, int cycle) { return float(1000 * cycle + offset) + 0.25f; }
inline qint32 long_value_for(int offset, int cycle) { return (cycle % 2 ? -1 : 1) * (100000 * cycle + offset); }

// The main window of a test, on the meter of `meterCode`, its broadcasts sent
// where nobody hears them, every text of the 3x page's status box recorded;
// with `clock` set, the tool's clock stands at that time.
class Bench : public WindowFixture {
public:
    explicit Bench(int meterCode, std::optional<QDateTime> clock = std::nullopt)
        : WindowFixture(meterCode, {.broadcast_target = unheard_broadcast_target(), .clock = clock})
    {
        // The second broadcast of a search is stepped by the tests, never by the
        // clock: left to tick, it re-runs the mode of whatever page a test is on.
        window->Timer8->setInterval(0);
        QObject::connect(window->ipaddress_check_for_3x, &TextBox::Change, window.get(),
                         [this] { statusTexts.append(window->ipaddress_check_for_3x->text()); });
    }
    // The window goes before the list its recorder appends to.
    ~Bench() { window.reset(); }

    void pointAt(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
    {
        window->txtHost->setText(host);
        window->txtPort->setText(QString::number(port));
    }

    // One tick of the polling timer, then the reply (or the end of the wait
    // for one) is handled before the next.
    bool tick()
    {
        window->Timer1->fire();
        if (handDriven_)
            window->Timer1->setInterval(0);
        return QTest::qWaitFor([this] { return !window->data_recieve; }, reply_wait_ms);
    }

    // From now on the polling timer and the assignment-read timer tick only
    // when the test fires them (an interval of 0 never ticks; enabled they stay).
    void driveTimersByHand()
    {
        handDriven_ = true;
        window->Timer1->setInterval(0);
        window->Timer5->setInterval(0);
    }

    QStringList statusTexts;  // every text the 3x page's status box was given

private:
    bool handDriven_ = false;
};

// A gateway on loopback that answers every request from its register tables,
// unless a fault is set for it: the first request of that function and start
// register after the fault was set gets the fault's action instead (or every
// request, while everyRequest is set).
class ScriptedGateway {
public:
    struct Fault {
        int function;
        int start;
        ScriptedRawServer::Action action;
    };

    ScriptedGateway()
    {
        server.listen();
        QObject::connect(&server, &ScriptedRawServer::requestReceived, &server, [this](int index) {
            const QByteArray request = server.requests()[index].bytes;
            if (everyRequest) {
                server.enqueue(*everyRequest);
                faulted.append(index);
                return;
            }
            for (int i = 0; i < faults.size(); ++i) {
                if (function_of(request) == faults[i].function && start_of(request) == faults[i].start) {
                    server.enqueue(faults.takeAt(i).action);
                    faulted.append(index);
                    return;
                }
            }
            server.enqueue(ScriptedRawServer::Action::reply(answer(request)));
        });
    }

    static int function_of(const QByteArray& request) { return request.size() > 7 ? quint8(request[7]) : -1; }
    static int start_of(const QByteArray& request)
    {
        return request.size() >= 10 ? qFromBigEndian<quint16>(request.constData() + 8) : -1;
    }

    QByteArray answer(const QByteArray& request) const
    {
        if (request.size() < 12)
            return {};
        const quint8 function = quint8(request[7]);
        const quint16 start = quint16(start_of(request));
        const quint16 count = qFromBigEndian<quint16>(request.constData() + 10);
        if (function == 3 || function == 4) {
            const QMap<quint16, quint16>& table = function == 4 ? input : holding;
            QList<quint16> registers;
            for (int i = 0; i < count; ++i)
                registers.append(table.value(quint16(start + i), 0));
            return ScriptedRawServer::registersReply(function, registers);
        }
        if (function == 16)
            return ScriptedRawServer::frame(16, request.mid(8, 4));
        return ScriptedRawServer::exceptionFrame(function, 1);
    }

    void setInputFloat(int offset, float value)
    {
        const QList<quint16> r = ScriptedRawServer::floatRegisters(value);
        input[quint16(offset)] = r[0];
        input[quint16(offset + 1)] = r[1];
    }

    void fault(int function, int start, const ScriptedRawServer::Action& action)
    {
        faults.append({function, start, action});
    }

    // Requests of a function, as (start, count), in arrival order.
    QList<QPair<int, int>> reads(int function) const
    {
        QList<QPair<int, int>> result;
        for (const auto& request : server.requests())
            if (function_of(request.bytes) == function && request.bytes.size() >= 12)
                result.append({start_of(request.bytes), qFromBigEndian<quint16>(request.bytes.constData() + 10)});
        return result;
    }
    int requestCount() const { return int(server.requests().size()); }

    ScriptedRawServer server;
    QMap<quint16, quint16> input;
    QMap<quint16, quint16> holding;
    QList<Fault> faults;
    // While set, every request gets this action, whatever faults are set.
    std::optional<ScriptedRawServer::Action> everyRequest;
    QList<int> faulted;  // indexes of the requests that met a fault
};

inline const register_catalogue& catalogue_for(int meterCode)
{
    return catalogue_of(*family_of(meterCode));
}

}  // namespace link_test
