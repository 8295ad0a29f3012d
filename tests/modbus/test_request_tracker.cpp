// Transaction ids and which reply answers which request in flight.
#include <QtTest>

#include "modbus/modbus_frames.h"
#include "modbus/request_tracker.h"

using modbus::RequestTracker;
using verdict = RequestTracker::verdict;

namespace {
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Sends `frame` through the tracker and returns it as it went out.
QByteArray send(RequestTracker& tracker, QByteArray frame)
{
    tracker.stamp(frame);
    tracker.sent(frame);
    return frame;
}

QByteArray with_transaction(QByteArray frame, uint16_t transaction)
{
    modbus::set_transaction(frame, transaction);
    return frame;
}
}  // namespace

class RequestTrackerTest : public QObject {
    Q_OBJECT
private slots:
    void idsCountUpAndSkipZero();
    void replyIsTakenOnlyByItsRequest_data();
    void replyIsTakenOnlyByItsRequest();
    void zeroIdReplyAnswersTheOldestItFits_data();
    void zeroIdReplyAnswersTheOldestItFits();
    void alikeWritesTakeOneEchoEach();
    void echoAnswersOnlyTheWriteItRepeats();
    void oldestRequestIsGivenUpBeyondTheLimit();
    void givenUpRequestsAreKnownUntilTheirDeadline();
    void oneAtATimeUntilAnIdIsCopied_data();
    void oneAtATimeUntilAnIdIsCopied();
    void queuedRequestsGoOutInOrder();
};

void RequestTrackerTest::idsCountUpAndSkipZero()
{
    RequestTracker tracker;
    QByteArray frame = modbus::read_request(modbus::read_input_registers, 0, 2);
    QCOMPARE(tracker.stamp(frame), uint16_t(1));
    QCOMPARE(frame.left(2), hex("0001"));
    QCOMPARE(frame.mid(2), modbus::read_request(modbus::read_input_registers, 0, 2).mid(2));
    for (int id = 2; id <= 0xFFFF; ++id)
        QCOMPARE(tracker.stamp(frame), uint16_t(id));
    QCOMPARE(frame.left(2), hex("ffff"));
    // After 65535 the count starts again at 1: 0 is never given.
    QCOMPARE(tracker.stamp(frame), uint16_t(1));
    QCOMPARE(tracker.last_transaction(), uint16_t(1));
}

void RequestTrackerTest::replyIsTakenOnlyByItsRequest_data()
{
    QTest::addColumn<QByteArray>("request");  // as built, id 0
    QTest::addColumn<QByteArray>("reply");    // id 0 stands for the request's own id
    QTest::addColumn<int>("expected");
    const QByteArray read = modbus::read_request(modbus::read_input_registers, 0x0036, 4);
    const QByteArray write = modbus::write_registers_request(70, hex("40a00000"));
    const QByteArray answer = hex("0000000000110104 08 3f800000 40000000");
    QTest::newRow("its answer") << read << answer << int(verdict::taken);
    QTest::newRow("its exception") << read << hex("000000000003018402") << int(verdict::taken);
    QTest::newRow("another id") << read << with_transaction(answer, 0x7777) << int(verdict::unknown_transaction);
    QTest::newRow("protocol id 1") << read << hex("000000010011 01 04 08 3f800000 40000000")
                                   << int(verdict::wrong_protocol);
    QTest::newRow("unit id 2") << read << hex("000000000011 02 04 08 3f800000 40000000") << int(verdict::wrong_unit);
    QTest::newRow("another function") << read << hex("000000000011 01 03 08 3f800000 40000000")
                                      << int(verdict::not_its_answer);
    QTest::newRow("exception to another function") << read << hex("000000000003018302")
                                                   << int(verdict::not_its_answer);
    QTest::newRow("other byte count") << read << hex("00000000000701 04 04 3f800000") << int(verdict::not_its_answer);
    QTest::newRow("byte count without its bytes") << read << answer.left(answer.size() - 1)
                                                  << int(verdict::not_its_answer);
    QTest::newRow("header and function only") << read << hex("0000000000020104") << int(verdict::not_its_answer);
    QTest::newRow("header only") << read << hex("00000000000101") << int(verdict::not_a_frame);
    QTest::newRow("write echo") << write << hex("000000000006011000460002") << int(verdict::taken);
    QTest::newRow("write echo cut in the start register") << write << hex("000000000006011000")
                                                           << int(verdict::not_its_answer);
    QTest::newRow("write echo cut in the quantity") << write << hex("0000000000060110004600")
                                                     << int(verdict::not_its_answer);
    QTest::newRow("exception to the write") << write << hex("000000000003019003") << int(verdict::taken);
}

void RequestTrackerTest::replyIsTakenOnlyByItsRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    RequestTracker tracker;
    tracker.stamp(request);  // the request is not the tracker's first
    const uint16_t id = modbus::parse_header(send(tracker, request))->transaction;
    if (reply.startsWith(QByteArray(2, '\0')))
        modbus::set_transaction(reply, id);

    QCOMPARE(int(tracker.take(reply)), expected);
    if (expected == int(verdict::taken)) {
        QVERIFY(tracker.empty());
        // The same reply a second time answers nothing.
        QCOMPARE(tracker.take(reply), verdict::unknown_transaction);
    } else {
        // The request still waits for its answer.
        QCOMPARE(tracker.size(), 1);
    }
}

void RequestTrackerTest::zeroIdReplyAnswersTheOldestItFits_data()
{
    QTest::addColumn<QList<QByteArray>>("requests");  // sent in this order
    QTest::addColumn<int>("replaced");                // how many of the first are given up as replaced
    QTest::addColumn<QByteArray>("reply");            // sent again and again, its id 0 kept
    QTest::addColumn<QList<int>>("verdicts");         // what each copy gets
    QTest::addColumn<int>("left");                    // requests still in flight afterwards
    const QByteArray read = modbus::read_request(modbus::read_input_registers, 0x0036, 4);
    const QByteArray other_read = modbus::read_request(modbus::read_input_registers, 0, 2);
    const QByteArray write = modbus::write_registers_request(70, hex("40a00000"));
    const QByteArray answer = hex("0000000000110104 08 3f800000 40000000");
    const int taken = int(verdict::taken);
    const int unknown = int(verdict::unknown_transaction);
    QTest::newRow("one read, its answer") << QList{read} << 0 << answer << QList{taken, unknown} << 0;
    QTest::newRow("one read, its exception") << QList{read} << 0 << hex("000000000003018402") << QList{taken, unknown}
                                             << 0;
    QTest::newRow("one write, its echo") << QList{write} << 0 << hex("000000000006011000460002")
                                         << QList{taken, unknown} << 0;
    QTest::newRow("nothing in flight") << QList<QByteArray>{} << 0 << answer << QList{unknown} << 0;
    // The gateway answers in order: of the requests in flight, the oldest it fits.
    QTest::newRow("two reads in flight, one fits") << QList{other_read, read} << 0 << answer
                                                   << QList{taken, int(verdict::not_its_answer)} << 1;
    QTest::newRow("two reads in flight, none fits") << QList{other_read, other_read} << 0 << answer
                                                    << QList{unknown} << 2;
    QTest::newRow("one read, another function") << QList{read} << 0 << hex("000000000011 01 03 08 3f800000 40000000")
                                                << QList{int(verdict::not_its_answer)} << 1;
    QTest::newRow("one read, other byte count") << QList{read} << 0 << hex("00000000000701 04 04 3f800000")
                                                << QList{int(verdict::not_its_answer)} << 1;
    QTest::newRow("one read, unit id 2") << QList{read} << 0 << hex("000000000011 02 04 08 3f800000 40000000")
                                         << QList{int(verdict::wrong_unit)} << 1;
    QTest::newRow("one read, protocol id 1") << QList{read} << 0 << hex("000000010011 01 04 08 3f800000 40000000")
                                             << QList{int(verdict::wrong_protocol)} << 1;
    // The gateway answers in order: the given-up read's answer comes first,
    // and is not taken for the read that replaced it.
    QTest::newRow("a read replaced by an alike one") << QList{read, read} << 1 << answer
                                                     << QList{int(verdict::answers_orphan), taken, unknown} << 0;
    QTest::newRow("a write replaced by a read") << QList{write, read} << 1 << answer << QList{taken, unknown} << 0;
}

// A gateway that copies no transaction id answers every request with id 0,
// which no request carries: such a reply is taken by the oldest request in
// flight whose answer it fits; one nobody waits for any more takes it unheard.
void RequestTrackerTest::zeroIdReplyAnswersTheOldestItFits()
{
    QFETCH(QList<QByteArray>, requests);
    QFETCH(int, replaced);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, verdicts);
    QFETCH(int, left);
    RequestTracker tracker;
    for (int i = 0; i < requests.size(); ++i) {
        const uint16_t id = modbus::parse_header(send(tracker, requests[i]))->transaction;
        tracker.find(id)->deadline_at = 1000;
        if (i < replaced)
            tracker.orphan(id);
    }

    QList<int> got;
    for (int copy = 0; copy < verdicts.size(); ++copy)
        got.append(int(tracker.take(reply)));
    QCOMPARE(got, verdicts);
    QCOMPARE(tracker.size(), left);
}

void RequestTrackerTest::alikeWritesTakeOneEchoEach()
{
    // The start-count write sends its value-1 frame twice: each copy has its
    // own id and its own echo, in whatever order they come.
    RequestTracker tracker;
    const QByteArray one = modbus::write_registers_request(800, hex("00000001"));
    QCOMPARE(one, hex("00000000000B0110032000020400000001"));
    const QByteArray first = send(tracker, one);
    const QByteArray second = send(tracker, one);
    QCOMPARE(first.mid(2), second.mid(2));
    QVERIFY(first.left(2) != second.left(2));
    const QByteArray echo = hex("000000000006011003200002");
    const QByteArray second_echo = with_transaction(echo, modbus::parse_header(second)->transaction);
    const QByteArray first_echo = with_transaction(echo, modbus::parse_header(first)->transaction);
    QCOMPARE(tracker.take(second_echo), verdict::taken);
    QCOMPARE(tracker.size(), 1);
    QCOMPARE(tracker.take(first_echo), verdict::taken);
    QVERIFY(tracker.empty());
    QCOMPARE(tracker.take(first_echo), verdict::unknown_transaction);

    // Where ids are copied, an echo without one answers neither copy.
    const uint16_t third = modbus::parse_header(send(tracker, one))->transaction;
    const uint16_t fourth = modbus::parse_header(send(tracker, one))->transaction;
    QCOMPARE(tracker.take(echo), verdict::unknown_transaction);
    QCOMPARE(tracker.size(), 2);

    // On a link where no id has been copied the echoes answer the copies in
    // the order they were sent, and each says which one it answered; an id
    // no copy has answers none.
    const uint64_t next_link = 1;
    tracker.find(third)->link = next_link;
    tracker.find(fourth)->link = next_link;
    tracker.find(fourth)->guard = modbus::request_guard::own_deadline;
    modbus::request_record answered;
    QCOMPARE(tracker.take(echo, &answered, 0, next_link), verdict::taken);
    QCOMPARE(answered.transaction, third);
    QCOMPARE(answered.guard, modbus::request_guard::watchdog);
    QCOMPARE(tracker.take(echo, &answered, 0, next_link), verdict::taken);
    QCOMPARE(answered.transaction, fourth);
    QCOMPARE(answered.guard, modbus::request_guard::own_deadline);
    answered = {};
    QCOMPARE(tracker.take(echo, &answered, 0, next_link), verdict::unknown_transaction);
    QCOMPARE(answered.transaction, uint16_t(0));
}

// An echo repeats the start register and quantity of its write: it answers
// only a write of those, whatever was sent before it.
void RequestTrackerTest::echoAnswersOnlyTheWriteItRepeats()
{
    RequestTracker tracker;
    const uint16_t setting =
        modbus::parse_header(send(tracker, modbus::write_registers_request(70, hex("42280000"))))->transaction;
    const uint16_t count =
        modbus::parse_header(send(tracker, modbus::write_registers_request(800, hex("00000001"))))->transaction;
    modbus::request_record answered;
    QCOMPARE(tracker.take(hex("000000000006011003200002"), &answered), verdict::taken);
    QCOMPARE(answered.transaction, count);
    QCOMPARE(tracker.take(hex("000000000006011003200002")), verdict::not_its_answer);
    // A refusal repeats only the function: the oldest write takes it.
    QCOMPARE(tracker.take(hex("0000000000030190 04"), &answered), verdict::taken);
    QCOMPARE(answered.transaction, setting);
}

void RequestTrackerTest::oldestRequestIsGivenUpBeyondTheLimit()
{
    RequestTracker tracker;
    const QByteArray read = modbus::read_request(modbus::read_holding_registers, 70, 2);
    QList<uint16_t> ids;
    for (std::size_t i = 0; i <= RequestTracker::max_in_flight; ++i)
        ids.append(modbus::parse_header(send(tracker, read))->transaction);
    QCOMPARE(tracker.size(), int(RequestTracker::max_in_flight));
    const QByteArray answer = hex("00000000000701 03 04 3f800000");
    QCOMPARE(tracker.take(with_transaction(answer, ids.first())), verdict::unknown_transaction);
    QCOMPARE(tracker.take(with_transaction(answer, ids.last())), verdict::taken);
    tracker.link_closed();
    QVERIFY(tracker.empty());
    QCOMPARE(tracker.take(with_transaction(answer, ids[1])), verdict::unknown_transaction);
}

// A request its sender gives up is known by its answer until its deadline
// (where the gateway answers with id 0, until its answer); one lost with its
// link, never again.
void RequestTrackerTest::givenUpRequestsAreKnownUntilTheirDeadline()
{
    RequestTracker tracker;
    const QByteArray read = modbus::read_request(modbus::read_holding_registers, 70, 2);
    const uint16_t given_up = modbus::parse_header(send(tracker, read))->transaction;
    tracker.find(given_up)->deadline_at = 1300;
    tracker.orphan(given_up);
    const uint16_t kept = modbus::parse_header(send(tracker, read))->transaction;
    QCOMPARE(tracker.size(), 1);
    const QByteArray answer = hex("00000000000701 03 04 3f800000");
    QCOMPARE(tracker.take(with_transaction(answer, given_up), nullptr, 1299), verdict::answers_orphan);
    QCOMPARE(tracker.take(with_transaction(answer, given_up), nullptr, 1299), verdict::unknown_transaction);
    QCOMPARE(tracker.take(with_transaction(answer, kept)), verdict::taken);

    // Past its deadline it is forgotten.
    const uint16_t late = modbus::parse_header(send(tracker, read))->transaction;
    tracker.find(late)->deadline_at = 1300;
    tracker.orphan(late);
    QCOMPARE(tracker.take(with_transaction(answer, late), nullptr, 1300), verdict::unknown_transaction);

    // Lost with its link: its answer answers nothing.
    const uint16_t lost = modbus::parse_header(send(tracker, read))->transaction;
    QCOMPARE(tracker.link_closed().size(), std::size_t(1));
    QVERIFY(tracker.records().empty());
    QCOMPARE(tracker.take(with_transaction(answer, lost)), verdict::unknown_transaction);
}

void RequestTrackerTest::oneAtATimeUntilAnIdIsCopied_data()
{
    // The ids the answers carry, in turn: "own" the id of the request they
    // answer, "0", or "stray" one no request was given.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("oneAtATime");
    QTest::newRow("nothing answered yet") << QStringList{} << true;
    QTest::newRow("own id") << QStringList{"own"} << false;
    QTest::newRow("id 0") << QStringList{"0"} << true;
    QTest::newRow("a stray id") << QStringList{"stray"} << true;
    QTest::newRow("id 0, then own id") << QStringList{"0", "own"} << false;
    QTest::newRow("own id, then id 0") << QStringList{"own", "0"} << false;
    QTest::newRow("own id, then a stray id") << QStringList{"own", "stray"} << false;
}

// Until the gateway copies the id of a request into its answer on a link,
// one request at a time goes on the wire there; once it has, an answer whose
// id is no request's, 0 included, answers nothing. Another link starts one
// at a time again.
void RequestTrackerTest::oneAtATimeUntilAnIdIsCopied()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, oneAtATime);
    RequestTracker tracker;
    const QByteArray read = modbus::read_request(modbus::read_input_registers, 0, 1);
    const QByteArray answer = hex("00000000000501 04 02 0000");
    bool copied = false;
    for (const QString& id : answers) {
        const uint16_t sent = modbus::parse_header(send(tracker, read))->transaction;
        const uint16_t carried = id == "own" ? sent : id == "0" ? 0 : uint16_t(sent + 100);
        const bool taken = id == "own" || (id == "0" && !copied);
        QCOMPARE(tracker.take(with_transaction(answer, carried)), taken ? verdict::taken : verdict::unknown_transaction);
        copied = copied || id == "own";
        tracker.forget_if([](const modbus::request_record&) { return true; });
    }
    QCOMPARE(tracker.one_at_a_time(0), oneAtATime);
    QVERIFY(tracker.one_at_a_time(1));
}

// Queued requests wait unsent, answered by nothing, and go out in the order
// queued; taken out while the link is opened afresh, they are put back ahead
// of any queued since.
void RequestTrackerTest::queuedRequestsGoOutInOrder()
{
    RequestTracker tracker;
    const QByteArray read = modbus::read_request(modbus::read_holding_registers, 70, 2);
    const uint16_t on_wire = modbus::parse_header(send(tracker, read))->transaction;
    tracker.find(on_wire)->link = 1;
    QByteArray first = read;
    QByteArray second = read;
    tracker.stamp(first);
    tracker.stamp(second);
    tracker.queue(first, modbus::request_owner::parameter_4x, 0);
    tracker.queue(second, modbus::request_owner::parameter_4x, 0);
    QCOMPARE(tracker.size(), 3);
    QVERIFY(tracker.on_wire(1));
    QVERIFY(!tracker.on_wire(2));
    // The answer is the one on the wire's, not a queued one's.
    modbus::request_record answered;
    const QByteArray answer = hex("00000000000701 03 04 3f800000");
    QCOMPARE(tracker.take(answer, &answered, 0, 1), verdict::taken);
    QCOMPARE(answered.transaction, on_wire);
    QCOMPARE(tracker.take(answer, &answered, 0, 1), verdict::unknown_transaction);

    std::vector<modbus::request_record> queued = tracker.take_queued();
    QCOMPARE(queued.size(), std::size_t(2));
    QVERIFY(tracker.records().empty());
    QByteArray third = read;
    tracker.stamp(third);
    tracker.queue(third, modbus::request_owner::measurements, 0);
    tracker.put_back(std::move(queued));
    for (const QByteArray& next : {first, second, third}) {
        const uint16_t transaction = modbus::parse_header(next)->transaction;
        QCOMPARE(tracker.next_queued()->transaction, transaction);
        QCOMPARE(tracker.next_queued()->whole, next);
        QCOMPARE(tracker.went_out(transaction, 2, 5).sent_at, qint64(5));
        QVERIFY(tracker.on_wire(2));
        QCOMPARE(tracker.take(answer, &answered, 0, 2), verdict::taken);
        QCOMPARE(answered.transaction, transaction);
    }
    QVERIFY(tracker.next_queued() == nullptr);
}

QTEST_MAIN(RequestTrackerTest)
#include "test_request_tracker.moc"
