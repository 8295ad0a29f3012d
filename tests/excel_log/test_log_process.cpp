// The tool in a process of its own, against the simulated gateway: killed
// after a periodic save, its log on disk holds every row up to that save;
// killed before any save, it leaves a workbook that opens; under a file-size
// limit a save fails with a report and the tool lives on.
#include "log_fixture.h"
#include "tool_process.h"

using namespace tool_process;

class LogProcessTest : public QObject {
    Q_OBJECT
private slots:
    // Every test: a gateway, a tool process of its own with its own home, connected.
    void init();
    void cleanup();
    void killedToolKeepsItsLastSave();
    void toolKilledBeforeItsFirstSaveLeavesAWorkbook();
    void fileSizeLimitIsAFailedSaveNotTheEnd();
private:
    std::unique_ptr<SimulatedGateway> gateway_;
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<ToolProcess> tool_;
    QString path_;
};

void LogProcessTest::init()
{
    gateway_ = std::make_unique<SimulatedGateway>();
    QVERIFY(gateway_->start());
    fillGateway(*gateway_);
    home_ = std::make_unique<QTemporaryDir>();
    tool_ = std::make_unique<ToolProcess>(home_->path(), gateway_->port());
    QVERIFY(!tool_->nextLine("ready").isEmpty());
    path_ = tool_->ask("connect", "connected ").section(QLatin1Char(' '), 1);
    QVERIFY(!path_.isEmpty());
}

void LogProcessTest::cleanup()
{
    tool_.reset();
    home_.reset();
    gateway_.reset();
    path_.clear();
}

void LogProcessTest::killedToolKeepsItsLastSave()
{
    ToolProcess& tool = *tool_;
    const QString& path = path_;
    const QTemporaryDir& home = *home_;

    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + 2 * kRowsPerCycle, kWaitMs);
    const QString saved = tool.ask("save", "saved ");
    QVERIFY2(saved.endsWith(" ok"), qPrintable(saved));
    const int savedRows = saved.section(QLatin1Char(' '), 1, 1).toInt();
    // Rows go on after the save; then the tool is killed.
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= savedRows + kRowsPerCycle, kWaitMs);
    tool.process().kill();
    QVERIFY(tool.process().waitForFinished(kWaitMs));

    // The file is the save, whole: every row up to it and nothing after.
    QCOMPARE(logFolderEntries(home.path()), QStringList{QFileInfo(path).fileName()});
    SavedWorkbook file(path);
    QVERIFY(file.isOpen());
    QCOMPARE(file.rowCount(), savedRows);
    QCOMPARE(file.text(2, 1), QString("Connection Established Timing"));
    for (int header = 5; header + kRowsPerCycle - 1 <= savedRows; header += kRowsPerCycle) {
        QCOMPARE(file.text(header, 4), QString("Ip address:"));
        QCOMPARE(file.text(header + 1, 2), QString::number((header - 5) / kRowsPerCycle + 1));
        QCOMPARE(file.row(header + 5).mid(0, 2), QStringList({"Volts1", "1.25"}));
        for (int row = header + 5; row < header + kRowsPerCycle; ++row) {
            bool number = false;
            file.text(row, 2).toDouble(&number);
            QVERIFY2(!file.text(row, 1).isEmpty() && number, qPrintable(file.row(row).join('|')));
        }
    }
}

void LogProcessTest::toolKilledBeforeItsFirstSaveLeavesAWorkbook()
{
    ToolProcess& tool = *tool_;
    const QString& path = path_;
    const QTemporaryDir& home = *home_;
    // Logging, and no save yet.
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
    tool.process().kill();
    QVERIFY(tool.process().waitForFinished(kWaitMs));

    // The file that took the log's name opens as a workbook, if an empty one.
    QCOMPARE(logFolderEntries(home.path()), QStringList{QFileInfo(path).fileName()});
    SavedWorkbook file(path);
    QVERIFY(file.isOpen());
    QCOMPARE(file.rowCount(), 0);
}

void LogProcessTest::fileSizeLimitIsAFailedSaveNotTheEnd()
{
    ToolProcess& tool = *tool_;
    const QString& path = path_;
    const QTemporaryDir& home = *home_;
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);

    // Below the size of any workbook: the save fails part-way.
    QVERIFY(tool.limitFileSize(2048));
    const QString failed = tool.ask("save", "saved ");
    QVERIFY2(failed.endsWith(" failed"), qPrintable(failed + " / " + tool.lines().join(" / ")));
    QCOMPARE(tool.process().state(), QProcess::Running);
    const QStringList messages = tool.lines().filter(QStringLiteral("message "));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("message Read Only (3x) Register: LOG NOT SAVED."), qPrintable(messages.first()));
    // Nothing half-written: the log's name is held by the workbook without a
    // cell that took it.
    QCOMPARE(logFolderEntries(home.path()), QStringList{QFileInfo(path).fileName()});
    QVERIFY(SavedWorkbook(path).holdsNoCell());

    // With room again, the log kept in memory is saved in full.
    QVERIFY(tool.limitFileSize(RLIM_INFINITY));
    const QString saved = tool.ask("save", "saved ");
    QVERIFY2(saved.endsWith(" ok"), qPrintable(saved));
    SavedWorkbook file(path);
    QVERIFY(file.isOpen());
    QCOMPARE(file.rowCount(), saved.section(QLatin1Char(' '), 1, 1).toInt());
    QCOMPARE(tool.ask("close", "close "), QString("close accepted"));
    QVERIFY(tool.process().waitForFinished(kWaitMs));
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
}

QTEST_MAIN(LogProcessTest)
#include "test_log_process.moc"
