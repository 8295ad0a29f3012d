// The log's files are created as any program's files are: 0666 less the
// umask the tool started with, whether the name was taken at CONNECT or
// typed as the Location, and every later save keeps that mode.
#include <sys/stat.h>

#include "log_fixture.h"
#include "tool_process.h"

using namespace tool_process;

namespace {
// The file's permission bits in octal; "missing" when there is no file.
QString modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    return QString::number(status.st_mode & 07777, 8);
}
}  // namespace

class LogFileModeTest : public QObject {
    Q_OBJECT
private slots:
    void logFilesFollowTheUmask_data();
    void logFilesFollowTheUmask();
};

void LogFileModeTest::logFilesFollowTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("typed");
    for (const int mask : {022, 027}) {
        const QByteArray umask = "umask 0" + QByteArray::number(mask, 8);
        QTest::newRow(umask + ", the name taken at CONNECT") << mask << false;
        QTest::newRow(umask + ", a typed Location") << mask << true;
    }
}

void LogFileModeTest::logFilesFollowTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, typed);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    fillGateway(gateway);
    QTemporaryDir home;
    Options options;
    options.umask = mode_t(mask);
    ToolProcess tool(home.path(), gateway.port(), options);
    QVERIFY(!tool.nextLine("ready").isEmpty());
    const QString expected = QString::number(0666 & ~mask, 8);

    if (typed) {
        QVERIFY(QDir().mkpath(home.path() + "/typed"));
        QVERIFY(!tool.ask("location " + QFile::encodeName(home.path() + "/typed/feeder.xls"), "location ").isEmpty());
    }
    const QString path = tool.ask("connect", "connected ").section(QLatin1Char(' '), 1);
    QVERIFY(!path.isEmpty());
    // A name taken at CONNECT has its file at once; a typed one only from its first save.
    QCOMPARE(modeOf(path), typed ? QStringLiteral("missing") : expected);

    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
    for (int save = 1; save <= 2; ++save) {
        const QString saved = tool.ask("save", "saved ");
        QVERIFY2(saved.endsWith(" ok"), qPrintable(saved));
        QCOMPARE(modeOf(path), expected);
    }
    QCOMPARE(tool.ask("close", "close "), QString("close accepted"));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(modeOf(path), expected);
    QVERIFY(SavedWorkbook(path).rowCount() > 4 + kRowsPerCycle);
}

QTEST_MAIN(LogFileModeTest)
#include "test_log_file_modes.moc"
