// The request link alone, with its socket, its two timers and stubs for the
// poller and the log: what a lost request does on each page, and what the
// watchdog finds in flight and gives up.
#include <QMessageBox>
#include <QtTest>

#include "meter_link/request_link.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "shared/reply_deadlines.h"
#include "support/reconnect_pause.h"
#include "support/scripted_raw_server.h"

Q_DECLARE_METATYPE(page)
Q_DECLARE_METATYPE(RequestLink::measurement_read)

namespace {
using measurement_read = RequestLink::measurement_read;

// A reply taken as the receive handler takes it: what waits its turn goes
// out once the reply's steps are over.
bool take(RequestLink& link, const QByteArray& reply, modbus::request_record& answered)
{
    const bool taken = link.take_reply(reply, answered);
    link.send_waiting();
    return taken;
}

bool take(RequestLink& link, const QByteArray& reply)
{
    modbus::request_record answered;
    return take(link, reply, answered);
}

// Deadlines the test waits for, short: what they guard is answered or ended
// by the test before the event loop runs.
constexpr int short_deadline_ms = 150;

// A request link on a loopback server, with the public variables it uses and
// stubs that record what it asks of the poller and the log.
struct LinkRig {
    QObject parent;
    ScriptedRawServer server;
    SockMain sockMain{&parent};
    IntervalTimer Timer3{"Timer3", 1000, false, &parent};
    IntervalTimer Timer4{"Timer4", 13000, false, &parent};

    bool data_recieve = false;
    bool connection_established = false;
    bool connection_status = false;
    page shown = page::measurements;
    QString host = QStringLiteral("127.0.0.1");
    bool logging_on = true;

    // Requests with deadlines of their own that ended unanswered, as their owners hear of them.
    QList<std::pair<uint16_t, modbus::request_end>> ended;
    int disconnected_shown = 0;
    int mapping_reads_ended = 0;
    int steps_skipped = 0;
    int values_lost_logged = 0;

    RequestLink link{RequestLink::Wiring{
        .sockMain = sockMain,
        .Timer3 = Timer3,
        .Timer4 = Timer4,
        .data_recieve = data_recieve,
        .connection_established = connection_established,
        .connection_status = connection_status,
        .page_shown = [this] { return shown; },
        .remote_host = [this] { return host; },
        .remote_port = [this] { return int(server.port()); },
        .show_disconnected = [this] { ++disconnected_shown; },
        .give_up_mapping_read = [this] { ++mapping_reads_ended; },
        .skip_poll_step = [this] { ++steps_skipped; },
        .logging_on = [this] { return logging_on; },
        .log_lost_values =
            [this](measurement_read, int16_t) {
                // The log tells lost values from a value by the flag.
                if (link.timeout_flag())
                    ++values_lost_logged;
            },
        .requests_ended =
            [this](const std::vector<modbus::request_record>& records, modbus::request_end how) {
                for (const modbus::request_record& record : records)
                    ended.append({record.transaction, how});
                if (boxes_told)
                    message_box::open_box(QStringLiteral("DEVICE DISCONNECTED"), QStringLiteral("Read/Write (4x) Registers"));
            },
        .timer_owner = parent,
    }};

    LinkRig() { QVERIFY(server.listen()); }
    ~LinkRig()
    {
        for (QMessageBox* box : open_boxes())
            delete box;
    }

    // The owners tell each end in a box that nobody answers, as a window's pages do.
    bool boxes_told = false;
    int watchdog_expiries = 0;  // that found a request to end
    void tell_ends_in_boxes()
    {
        boxes_told = true;
        // The watchdog's expiry as the set-up pages end a request: what it
        // guarded is given up and the device reported disconnected.
        QObject::connect(&Timer4, &IntervalTimer::Timer, &parent, [this] {
            Timer4.setEnabled(false);
            const bool outstanding = link.expire(false).outstanding;
            link.send_waiting();
            if (!outstanding)
                return;
            ++watchdog_expiries;
            message_box::open_box(QStringLiteral("DEVICE DISCONNECTED"), QStringLiteral("Read/Write (4x) Registers"));
        });
    }
    static QList<QMessageBox*> open_boxes()
    {
        QList<QMessageBox*> open;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                open.append(box);
        return open;
    }

    // A read of two input registers that went out and awaits its reply, as
    // send_query or the poller leaves it; returns its reply.
    QByteArray sendRead(measurement_read kind)
    {
        link.ensure_tcp_link();
        const QByteArray request = modbus::read_request(modbus::read_input_registers, 0, 2);
        Timer4.setEnabled(true);
        bool sent = false;
        if (kind == measurement_read::mapped_data) {
            sent = link.send_mapped_read(request);  // as the poller sends it
        } else {
            link.begin_read(kind);
            sent = link.send_read(request, RequestLink::request_meta{});
        }
        data_recieve = sent;
        return ScriptedRawServer::registersReply(modbus::read_input_registers, {1, 2},
                                                 link.requests_in_flight().last_transaction());
    }
};
}  // namespace

class RequestLinkTest : public QObject {
    Q_OBJECT
private slots:
    void lostRequest_data();
    void lostRequest();
    void watchdogGivesUpWhatIsInFlight_data();
    void watchdogGivesUpWhatIsInFlight();
    void requestEndsOnce_data();
    void requestEndsOnce();
    void recordBeyondThoseKeptIsTold_data();
    void recordBeyondThoseKeptIsTold();
    void unusableAddressOpensNothing_data();
    void unusableAddressOpensNothing();
};

void RequestLinkTest::lostRequest_data()
{
    QTest::addColumn<page>("shown");
    QTest::addColumn<measurement_read>("lost");
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("valuesLogged");
    QTest::addColumn<bool>("stepSkipped");
    QTest::addColumn<bool>("watchdogKept");
    constexpr measurement_read step = measurement_read::schedule_step;
    constexpr measurement_read mapped = measurement_read::mapped_data;
    constexpr measurement_read none = measurement_read::none;
    QTest::newRow("poll step of a session") << page::measurements << step << true << true << true << true << false;
    QTest::newRow("poll step between sessions")
        << page::measurements << step << false << true << false << true << false;
    QTest::newRow("poll step, logging off") << page::harmonics << step << true << false << false << true << false;
    QTest::newRow("mapped data of a session") << page::measurements << mapped << true << true << true << false << false;
    QTest::newRow("assignment or 4x read") << page::measurements << none << true << true << false << false << false;
    QTest::newRow("search page") << page::search << step << true << true << false << true << true;
}

// A request that could not go out: the link is marked down and opened again,
// the values are logged as lost only where they count, only a poll step is
// skipped, and only the search page keeps its watchdog.
void RequestLinkTest::lostRequest()
{
    QFETCH(page, shown);
    QFETCH(measurement_read, lost);
    QFETCH(bool, session);
    QFETCH(bool, logging);
    QFETCH(bool, valuesLogged);
    QFETCH(bool, stepSkipped);
    QFETCH(bool, watchdogKept);
    LinkRig rig;
    rig.shown = shown;
    rig.connection_status = session;
    rig.logging_on = logging;
    rig.Timer3.setEnabled(true);
    rig.Timer4.setEnabled(true);
    rig.data_recieve = true;

    rig.link.reconnect_after_lost_request(lost);

    QCOMPARE(rig.values_lost_logged, valuesLogged ? 1 : 0);
    QCOMPARE(rig.steps_skipped, stepSkipped ? 1 : 0);
    QCOMPARE(rig.Timer4.isEnabled(), watchdogKept);
    QCOMPARE(rig.disconnected_shown, shown == page::measurements ? 1 : 0);
    QVERIFY(!rig.Timer3.isEnabled());
    QVERIFY(rig.link.link_down());
    QVERIFY(rig.link.timeout_flag());
    QVERIFY(!rig.data_recieve);
    QCOMPARE(rig.link.read_in_flight(), measurement_read::none);
    // Opened again for the next request.
    QVERIFY(rig.connection_established);
    QTRY_COMPARE(rig.server.connectionCount(), 1);
}

void RequestLinkTest::watchdogGivesUpWhatIsInFlight_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<measurement_read>("kind");
    QTest::addColumn<bool>("mappingRequest");
    QTest::addColumn<QString>("inFlight");
    QTest::addColumn<measurement_read>("lost");
    constexpr measurement_read step = measurement_read::schedule_step;
    constexpr measurement_read mapped = measurement_read::mapped_data;
    constexpr measurement_read none = measurement_read::none;
    QTest::newRow("nothing") << false << none << false << "nothing" << none;
    QTest::newRow("poll step") << true << step << false << "a poll step" << step;
    QTest::newRow("mapped data") << true << mapped << false << "the mapped-data read" << mapped;
    QTest::newRow("assignment read") << true << none << true << "the assignment read" << none;
    QTest::newRow("4x read") << true << none << false << "a request" << none;
}

// The expiry says what was in flight; after it no reply of that request is
// taken any more, and a reply that comes in time would have been.
void RequestLinkTest::watchdogGivesUpWhatIsInFlight()
{
    QFETCH(bool, sent);
    QFETCH(measurement_read, kind);
    QFETCH(bool, mappingRequest);
    QFETCH(QString, inFlight);
    QFETCH(measurement_read, lost);
    LinkRig rig;
    QByteArray reply;
    if (sent) {
        reply = rig.sendRead(kind);
        QVERIFY(rig.data_recieve);
        QCOMPARE(rig.link.requests_in_flight().size(), 1);
        QCOMPARE(rig.link.outstanding_read(), kind);
    }

    const watchdog_expiry expired = rig.link.expire(mappingRequest);

    QCOMPARE(expired.outstanding, sent);
    QCOMPARE(expired.mapping_read, sent && mappingRequest);
    QCOMPARE(QString::fromLatin1(expired.in_flight), inFlight);
    QCOMPARE(expired.lost, lost);
    QVERIFY(rig.link.requests_in_flight().empty());
    QCOMPARE(rig.link.read_in_flight(), measurement_read::none);
    if (sent) {
        QVERIFY(!take(rig.link, reply));
        // The next read's reply is taken, once.
        const QByteArray next = rig.sendRead(kind);
        QVERIFY(take(rig.link, next));
        QCOMPARE(rig.link.read_in_flight(), measurement_read::none);
        QVERIFY(!take(rig.link, next));
    }
}

enum class guard_kind { watchdog, own_deadline, handed_over };
enum class end_kind { answer, refusal, deadline, link_lost, given_up };
// What the gateway's answers have shown so far: that it copies ids, that it
// answers with id 0, or nothing yet.
enum class gateway_kind { copies_ids, answers_id_0, unknown };
Q_DECLARE_METATYPE(guard_kind)
Q_DECLARE_METATYPE(end_kind)
Q_DECLARE_METATYPE(gateway_kind)

void RequestLinkTest::requestEndsOnce_data()
{
    QTest::addColumn<gateway_kind>("gateway");
    QTest::addColumn<guard_kind>("guard");
    QTest::addColumn<end_kind>("end");
    // The next request is sent while the first is still awaited.
    QTest::addColumn<bool>("nextQueued");
    const std::pair<const char*, gateway_kind> gateways[] = {{"", gateway_kind::copies_ids},
                                                             {"id 0, ", gateway_kind::answers_id_0},
                                                             {"first contact, ", gateway_kind::unknown}};
    const std::pair<const char*, guard_kind> guards[] = {{"watched", guard_kind::watchdog},
                                                         {"own deadline", guard_kind::own_deadline},
                                                         {"page left", guard_kind::handed_over}};
    const std::pair<const char*, end_kind> ends[] = {{"answer", end_kind::answer},
                                                     {"refusal", end_kind::refusal},
                                                     {"deadline", end_kind::deadline},
                                                     {"link lost", end_kind::link_lost},
                                                     {"given up", end_kind::given_up}};
    for (const auto& [gateway_name, gateway] : gateways)
        for (const bool queued : {false, true})
            for (const auto& [guard_name, guard] : guards)
                for (const auto& [end_name, end] : ends) {
                    // Queued only where one request at a time goes out, and
                    // a link lost takes what is queued with it.
                    if (queued && (gateway == gateway_kind::copies_ids || end == end_kind::link_lost))
                        continue;
                    QTest::addRow("%s%s, %s%s", gateway_name, guard_name, end_name, queued ? ", next queued" : "")
                        << gateway << guard << end << queued;
                }
}

// A request's record, from its sending to its one end, with real timers and
// the set-up deadline, and every end told in a box that stays open: answered
// or refused, it is taken once; timed out or lost with its link, its owner
// hears of it once when it has a deadline of its own (the watchdog's expiry
// tells of the others), a lost link after the step that closed it; given up,
// its late answer is dropped. Handed to a deadline of its own or given up, it
// leaves the watchdog guarding nothing: the watchdog stops. After any end the
// next request's answer is that request's own, while the boxes wait.
// Until the gateway has copied an id, the next request waits its turn while
// the first is awaited, and goes out once it has ended, with its whole wait
// from then; where the first ended unanswered, on a link opened afresh, so
// that the first's late answer can come only on the closed one.
void RequestLinkTest::requestEndsOnce()
{
    QFETCH(gateway_kind, gateway);
    QFETCH(guard_kind, guard);
    QFETCH(end_kind, end);
    QFETCH(bool, nextQueued);
    LinkRig rig;
    rig.tell_ends_in_boxes();
    rig.link.ensure_tcp_link();
    if (gateway != gateway_kind::unknown) {
        const uint16_t probe = rig.link.send(modbus::read_request(modbus::read_input_registers, 0, 2), {});
        QVERIFY(probe != 0);
        QVERIFY(take(rig.link, ScriptedRawServer::registersReply(modbus::read_input_registers, {1, 2},
                                                                 gateway == gateway_kind::copies_ids ? probe : 0)));
    }
    const bool one_at_a_time = gateway != gateway_kind::copies_ids;
    QCOMPARE(rig.link.one_at_a_time(), one_at_a_time);
    const QByteArray write = modbus::write_registers_request(70, QByteArray::fromHex("42280000"));
    auto echo = [&](uint16_t transaction) {
        return ScriptedRawServer::frame(16, write.mid(8, 4), one_at_a_time ? 0 : transaction);
    };
    RequestLink::request_meta meta;
    meta.owner = modbus::request_owner::parameter_4x;
    meta.own_deadline_ms = guard == guard_kind::own_deadline ? short_deadline_ms : 0;
    rig.Timer4.setInterval(short_deadline_ms);
    // The page's watchdog is armed as the request goes out.
    rig.Timer4.setEnabled(guard != guard_kind::own_deadline);
    const uint16_t sent = rig.link.send(write, meta);
    QVERIFY(sent != 0);
    const quint64 link = rig.sockMain.generation();
    if (guard == guard_kind::handed_over) {
        rig.link.keep_awaiting(sent, short_deadline_ms);
        QVERIFY(!rig.Timer4.isEnabled());
    }
    const bool own = guard != guard_kind::watchdog;
    QCOMPARE(rig.link.requests_in_flight().own_deadline_in_flight(), own);
    // A deadline of its own that none of these ends reaches: it keeps the
    // watchdog out of the next request's wait.
    const RequestLink::request_meta next_meta{.owner = modbus::request_owner::parameter_4x, .own_deadline_ms = 600000};
    uint16_t next = 0;
    if (nextQueued) {
        next = rig.link.send(write, next_meta);
        QVERIFY(next != 0);
        QVERIFY(rig.link.requests_in_flight().find(next)->queued());
        QVERIFY(!rig.link.requests_in_flight().find(next)->own_timer);
    }
    const int awaited_after_end = nextQueued ? 1 : 0;
    const QByteArray refusal = ScriptedRawServer::exceptionFrame(16, 4, one_at_a_time ? 0 : sent);

    modbus::request_record answered;
    switch (end) {
    case end_kind::answer:
    case end_kind::refusal:
        QVERIFY(take(rig.link, end == end_kind::answer ? echo(sent) : refusal, answered));
        QCOMPARE(answered.transaction, sent);
        QCOMPARE(answered.owner, modbus::request_owner::parameter_4x);
        QCOMPARE(answered.guard, own ? modbus::request_guard::own_deadline : modbus::request_guard::watchdog);
        // As the receive handler does with a reply.
        if (!own)
            rig.link.reply_arrived();
        break;
    case end_kind::deadline:
        // The real timer of its guard, a set-up deadline from its sending.
        if (own)
            QTRY_VERIFY_WITH_TIMEOUT(!rig.ended.isEmpty(), 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(rig.watchdog_expiries, 1, 30000);
        QCOMPARE(LinkRig::open_boxes().size(), 1);
        break;
    case end_kind::link_lost:
        rig.link.drop_link();
        // Told once the step that closed the link is over.
        QVERIFY(rig.ended.isEmpty());
        // The link's loss ends the watchdog's wait at once, as the window's
        // handler of a lost link does: nothing of its own is left.
        if (!own) {
            rig.Timer4.fire();
            QVERIFY(!rig.Timer4.isEnabled());
        }
        break;
    case end_kind::given_up:
        rig.link.give_up(sent);
        QVERIFY(!rig.Timer4.isEnabled());
        break;
    }
    QVERIFY(rig.link.requests_in_flight().find(sent) == nullptr);
    QCOMPARE(rig.link.requests_in_flight().size(), awaited_after_end);

    // A late answer: only a given-up request's, until its deadline, is known
    // on the link it went out on. One at a time, a request that ended
    // unanswered leaves no record: its link is opened afresh before the next
    // request goes out, and a given-up one's at once. Taken before the event
    // loop runs again, so that a given-up request's deadline is still ahead.
    const bool ended_unanswered = end == end_kind::deadline || end == end_kind::given_up;
    const bool reopened = one_at_a_time && ended_unanswered;
    if (reopened && (own || end == end_kind::given_up))
        QVERIFY(rig.sockMain.generation() != link);
    if (!one_at_a_time && end == end_kind::given_up)
        QVERIFY(!rig.link.take_reply(echo(sent), answered));
    rig.link.ensure_tcp_link();
    if (!nextQueued) {
        next = rig.link.send(write, next_meta);
        QVERIFY(next != 0);
    }
    QCOMPARE(rig.sockMain.generation() != link, reopened || end == end_kind::link_lost);
    end_reconnect_pause(rig.sockMain);
    QTRY_VERIFY(!rig.server.requests().isEmpty()
                && ScriptedRawServer::transactionOf(rig.server.requests().back().bytes) == next);
    QVERIFY(!rig.link.requests_in_flight().find(next)->queued());
    // Its wait counts from its going out.
    QVERIFY(rig.link.requests_in_flight().find(next)->own_timer);
    QVERIFY(take(rig.link, echo(next), answered));
    QCOMPARE(answered.transaction, next);
    QVERIFY(!take(rig.link, echo(next), answered));

    // Whatever the first request's guard had still to do falls due before
    // the deadline of a request sent after it: once that one is told, the
    // first has told all it will.
    const uint16_t last = rig.link.send(write, {.owner = modbus::request_owner::parameter_4x, .own_deadline_ms = short_deadline_ms});
    QVERIFY(last != 0);
    using told = std::pair<uint16_t, modbus::request_end>;
    QList<told> expected;
    if (own && end == end_kind::deadline)
        expected = {told{sent, modbus::request_end::deadline}};
    if (own && end == end_kind::link_lost)
        expected = {told{sent, modbus::request_end::link_lost}};
    expected.append(told{last, modbus::request_end::deadline});
    QTRY_COMPARE_WITH_TIMEOUT(rig.ended, expected, 30000);
    const bool watchdog_told = !own && end == end_kind::deadline;
    QCOMPARE(rig.watchdog_expiries, watchdog_told ? 1 : 0);
    QCOMPARE(LinkRig::open_boxes().size(), int(expected.size()) + (watchdog_told ? 1 : 0));
}

void RequestLinkTest::recordBeyondThoseKeptIsTold_data()
{
    QTest::addColumn<bool>("copiesIds");
    QTest::newRow("one at a time") << false;
    QTest::newRow("ids copied") << true;
}

// More requests with deadlines of their own than the records kept: a request
// given up goes first, untold; then, one at a time, the oldest queued one,
// never the one on the wire, whose answer is still its own; with ids copied,
// the oldest awaited. Its owner hears of it after the step that sent the newest.
void RequestLinkTest::recordBeyondThoseKeptIsTold()
{
    QFETCH(bool, copiesIds);
    LinkRig rig;
    rig.link.ensure_tcp_link();
    if (copiesIds) {
        const uint16_t probe = rig.link.send(modbus::read_request(modbus::read_input_registers, 0, 2), {});
        QVERIFY(take(rig.link, ScriptedRawServer::registersReply(modbus::read_input_registers, {1, 2}, probe)));
    }
    QCOMPARE(rig.link.one_at_a_time(), !copiesIds);
    const QByteArray write = modbus::write_registers_request(70, QByteArray::fromHex("42280000"));
    const RequestLink::request_meta meta{.owner = modbus::request_owner::parameter_4x, .own_deadline_ms = 600000};
    QList<uint16_t> sent;
    for (std::size_t n = 0; n < modbus::RequestTracker::max_in_flight; ++n)
        sent.append(rig.link.send(write, meta));
    QVERIFY(!sent.contains(0));
    rig.link.give_up(sent[1]);

    QVERIFY(rig.link.send(write, meta) != 0);  // the given-up one makes room
    QVERIFY(rig.link.send(write, meta) != 0);  // the oldest queued, or the oldest awaited, goes
    QVERIFY(rig.ended.isEmpty());
    const uint16_t forgotten = copiesIds ? sent[0] : sent[2];
    using told = std::pair<uint16_t, modbus::request_end>;
    QTRY_COMPARE(rig.ended, (QList<told>{told{forgotten, modbus::request_end::deadline}}));
    QVERIFY(!rig.link.requests_in_flight().in_flight(forgotten));
    QVERIFY(rig.link.requests_in_flight().in_flight(copiesIds ? sent[2] : sent[0]));
    QCOMPARE(rig.link.requests_in_flight().size(), int(modbus::RequestTracker::max_in_flight));
    if (copiesIds)
        return;
    // The one on the wire reached the gateway; its echo is its own, and the
    // next queued goes out in its turn.
    QTRY_COMPARE(rig.server.requests().size(), 1);
    modbus::request_record answered;
    QVERIFY(take(rig.link, ScriptedRawServer::frame(16, write.mid(8, 4)), answered));
    QCOMPARE(answered.transaction, sent[0]);
    QTRY_COMPARE(rig.server.requests().size(), 2);
    QCOMPARE(ScriptedRawServer::transactionOf(rig.server.requests().back().bytes), sent[3]);
}

void RequestLinkTest::unusableAddressOpensNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("opened");
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("leading zeros") << "127.000.000.001" << true;
    QTest::newRow("no host") << "" << false;
}

// No connect is ever made to a host that is none; the link stays closed and
// a read cannot go out.
void RequestLinkTest::unusableAddressOpensNothing()
{
    QFETCH(QString, host);
    QFETCH(bool, opened);
    LinkRig rig;
    rig.host = host;
    rig.link.open_tcp_link();
    QCOMPARE(rig.connection_established, opened);
    rig.sendRead(measurement_read::schedule_step);
    QCOMPARE(rig.data_recieve, opened);
    if (opened)
        QTRY_COMPARE(rig.server.received().size(), modbus::read_request_bytes);
    else
        QVERIFY(rig.link.requests_in_flight().empty());
    QCOMPARE(rig.server.connectionCount(), opened ? 1 : 0);
}

QTEST_MAIN(RequestLinkTest)
#include "test_request_link.moc"
