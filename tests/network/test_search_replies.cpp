// Reading discovery replies into device-list rows, and the two requests.
#include <QtTest>

#include "network/search_replies.h"

using namespace search_replies;

namespace {
// A second-family reply: address at 3..6, MAC at 34..39, name at 41..48.
QByteArray second_reply(std::array<quint8, 4> address, std::array<quint8, 6> mac, const QByteArray& name,
                        int size = 49)
{
    // Zero-filled, so every byte the caller does not set, including the tail of a short name and
    // any padding up to size, is zero. With the default 49 bytes, the last name byte at offset 48
    // is the final byte.
    QByteArray reply(size, '\0');
    for (int i = 0; i < 4; ++i)
        reply[3 + i] = char(address[std::size_t(i)]);
    for (int i = 0; i < 6; ++i)
        reply[34 + i] = char(mac[std::size_t(i)]);
    // Capped at eight bytes so the name never runs past offset 48. A shorter name leaves zeros
    // behind it, and the reader takes the first zero as the name's end.
    for (int i = 0; i < name.size() && i < 8; ++i)
        reply[41 + i] = name[i];
    return reply;
}
}  // namespace

// Each *_data slot fills a table, and its same-named slot runs once per row. The Dropped slots
// expect no row at all.
class SearchRepliesTest : public QObject {
    Q_OBJECT
private slots:
    void requests();
    void firstFamily_data();
    void firstFamily();
    void firstFamilyDropped_data();
    void firstFamilyDropped();
    void secondFamily_data();
    void secondFamily();
    void secondFamilyDropped_data();
    void secondFamilyDropped();
    void familyRule_data();
    void familyRule();
};

void SearchRepliesTest::requests()
{
    // The first request is a single byte. The second is a fixed 170-byte buffer, checked below.
    QCOMPARE(first_family_request(), QByteArray(1, 'D'));
    const QByteArray request = second_family_request();
    QCOMPARE(request.size(), 170);
    // Each entry pairs an offset with the bytes starting there. Every offset not listed must be
    // zero; for example, 72 holds 1 and 73 to 87 stay zero.
    const QList<QPair<int, QList<int>>> fixed = {
        {0, {90, 76, 0, 99, 192, 246, 18, 0}},       {8, {212, 177, 207, 99, 48, 219, 221, 99}},
        {16, {88, 84, 60, 0, 229, 88, 60, 0}},       {24, {1, 0, 0, 0, 88, 84, 60, 0}},
        {32, {120, 177, 207, 99, 52, 62, 60, 0}},    {40, {116, 113, 66, 0, 88, 84, 60, 0}},
        {48, {200, 74, 69, 0, 0, 0, 0, 0}},          {56, {224, 62, 60, 0, 64, 62, 60, 0}},
        {64, {204, 246, 18, 0, 176, 168, 206, 99}},  {72, {1}},
        {88, {1}},                                   {132, {108}},
        {136, {108}},                                {164, {221, 49, 16, 5, 191, 16}},
    };
    QByteArray expected(170, '\0');
    for (const auto& [offset, bytes] : fixed)
        for (int i = 0; i < bytes.size(); ++i)
            expected[offset + i] = char(bytes[i]);
    // Compared byte by byte so that a failure names the offset instead of printing two whole
    // 170-byte arrays.
    for (int i = 0; i < 170; ++i)
        QVERIFY2(request[i] == expected[i], qPrintable(QString("byte %1").arg(i)));
}

void SearchRepliesTest::firstFamily_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("hasMac");
    QTest::addColumn<QString>("mac");
    // The host name comes from the first CRLF-separated line and the MAC text from the second.
    QTest::newRow("two lines") << QByteArray("NODE1\r\n00-11-22-33-44-55\r\n") << "NODE1" << true
                               << "00-11-22-33-44-55";
    QTest::newRow("further lines ignored") << QByteArray("GW\r\nAA-BB\r\nextra\r\nmore") << "GW" << true << "AA-BB";
    // Without a second line the row has no MAC text at all, rather than an empty string.
    QTest::newRow("one line, no line end") << QByteArray("ONLY") << "ONLY" << false << QString();
    // Each byte above 127 is read as one Latin-1 character, so 0xE9 gives a single character.
    QTest::newRow("bytes above 127 one character each") << QByteArray("N\xE9\r\nM") << QString::fromLatin1("N\xE9")
                                                         << true << "M";
    QTest::newRow("markup shown as text") << QByteArray("<b>x</b>\r\n<i>") << "<b>x</b>" << true << "<i>";
    // An empty first line still gives a row when the second line has text.
    QTest::newRow("MAC text only") << QByteArray("\r\nAA-BB") << "" << true << "AA-BB";
    // The prefix is 11 bytes, so this datagram is exactly max_first_family_reply_bytes long and
    // must still be read.
    const QByteArray longest = "GW\r\nAA-BB\r\n" + QByteArray(max_first_family_reply_bytes - 11, 'x');
    QTest::newRow("as long as a reply can be") << longest << "GW" << true << "AA-BB";
}

void SearchRepliesTest::firstFamily()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, host);
    QFETCH(bool, hasMac);
    QFETCH(QString, mac);
    // The datagram carries no address, so the row's address is the one passed in.
    const auto row = read_first_family_reply(datagram, "192.168.1.20");
    QVERIFY(row);
    QCOMPARE(row->address, QString("192.168.1.20"));
    QCOMPARE(row->host_name, host);
    // mac_text is optional, so absent and empty are separate cases.
    QCOMPARE(bool(row->mac_text), hasMac);
    if (hasMac)
        QCOMPARE(*row->mac_text, mac);
}

void SearchRepliesTest::firstFamilyDropped_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line end") << QByteArray("\r\n");
    QTest::newRow("line ends only") << QByteArray("\r\n\r\n\r\n");
    // Only the first two lines count, so text on the third line cannot save a reply whose first
    // two lines are empty.
    QTest::newRow("text after two empty lines only") << QByteArray("\r\n\r\nNODE1");
    // 11 plus (max minus 10) is one byte over the limit, so even a well-formed reply is dropped.
    QTest::newRow("a byte longer than a reply can be")
        << QByteArray("GW\r\nAA-BB\r\n" + QByteArray(max_first_family_reply_bytes - 10, 'x'));
    QTest::newRow("60000 bytes") << QByteArray(60000, 'N');
}

void SearchRepliesTest::firstFamilyDropped()
{
    QFETCH(QByteArray, datagram);
    QVERIFY(!read_first_family_reply(datagram, "192.168.1.20"));
}

void SearchRepliesTest::secondFamily_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("mac");
    // The expected MAC keeps the last two bytes and replaces the first three with 02-5A-C3. In the
    // fourth byte it keeps the low nibble under a high nibble of 7: 0x33 gives 73, 0x1F gives 7F,
    // and 0x00 gives 70.
    QTest::newRow("192.168.1.5") << second_reply({192, 168, 1, 5}, {0, 17, 34, 51, 68, 85}, "GATEWAY1")
                                 << "192.168.1.5" << "GATEWAY1" << "02-5A-C3-73-44-55";
    QTest::newRow("no leading zeros") << second_reply({10, 0, 0, 5}, {0xAB, 0xCD, 0xEF, 0x1F, 0x0A, 0xFF}, "gw")
                                      << "10.0.0.5" << "gw" << "02-5A-C3-7F-0A-FF";
    // Bytes after the first zero in the eight-byte name field are ignored.
    QTest::newRow("name ends at its first zero") << second_reply({10, 0, 0, 6}, {}, QByteArray("AB\0CD", 5))
                                                 << "10.0.0.6" << "AB" << "02-5A-C3-70-00-00";
    // A 300-byte reply is accepted, and bytes after offset 48 are not read.
    QTest::newRow("longer reply, only the fields read")
        << second_reply({127, 0, 0, 1}, {1, 2, 3, 4, 5, 6}, "12345678", 300) << "127.0.0.1" << "12345678"
        << "02-5A-C3-74-05-06";
}

void SearchRepliesTest::secondFamily()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, sender);
    QFETCH(QString, host);
    QFETCH(QString, mac);
    const auto row = read_second_family_reply(datagram, sender);
    QVERIFY(row);
    QCOMPARE(row->address, sender);
    QCOMPARE(row->host_name, host);
    QVERIFY(row->mac_text);
    QCOMPARE(*row->mac_text, mac);
}

void SearchRepliesTest::secondFamilyDropped_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("sender");
    // The default size of 49 is the shortest accepted, so cutting one byte drops the reply.
    const QByteArray whole = second_reply({192, 168, 1, 5}, {1, 2, 3, 4, 5, 6}, "GW");
    QTest::newRow("48 bytes") << whole.left(48) << "192.168.1.5";
    QTest::newRow("empty") << QByteArray() << "192.168.1.5";
    // The address inside the reply must match the sender, or the reply is dropped.
    QTest::newRow("address of another host") << whole << "192.168.1.66";
    // The match is textual against the dotted form without leading zeros, so the same numbers
    // written with padding fail.
    QTest::newRow("address written with leading zeros elsewhere") << whole << "192.168.001.005";
}

void SearchRepliesTest::secondFamilyDropped()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, sender);
    QVERIFY(!read_second_family_reply(datagram, sender));
}

void SearchRepliesTest::familyRule_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("second");
    QTest::newRow("prefix") << "02-5A-C3-73-44-55" << true;
    // Only the first ten characters are compared, so the prefix alone qualifies.
    QTest::newRow("prefix alone") << "02-5A-C3-7" << true;
    // The comparison is case-sensitive.
    QTest::newRow("lower case") << "02-5a-c3-73-44-55" << false;
    QTest::newRow("shorter than ten") << "02-5A-C3-" << false;
    QTest::newRow("other MAC") << "00-11-22-33-44-55" << false;
}

void SearchRepliesTest::familyRule()
{
    QFETCH(QString, mac);
    QFETCH(bool, second);
    QCOMPARE(is_second_family_mac(mac), second);
}

// Runs the slots without a GUI application object. The moc include provides the Q_OBJECT code for
// a class declared in a .cpp file.
QTEST_GUILESS_MAIN(SearchRepliesTest)
#include "test_search_replies.moc"
