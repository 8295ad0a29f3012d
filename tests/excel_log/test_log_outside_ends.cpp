// The tool in a process of its own, ended from outside while it logs: by
// SIGTERM, SIGHUP or SIGINT (a logout, a closed terminal, a service manager,
// Ctrl+C), or by the loss of its X display. Each end saves the log as closing
// the window does, with every row and the end block; a save that fails then
// leaves the last good file and says so, and the process ends all the same.
#include <QStandardPaths>

#include "log_fixture.h"
#include "support/held_port.h"
#include "tool_process.h"

using namespace tool_process;

namespace {
// A cycle of the KV7150's log: its header and the DR62XX family's values.
constexpr int kRowsPerCycleKV7150 = 5 + 184;

// The signals a process has caught and ignored, from the kernel's view.
struct dispositions {
    quint64 caught = 0;
    quint64 ignored = 0;
    bool catches(int number) const { return caught >> (number - 1) & 1; }
    bool ignores(int number) const { return ignored >> (number - 1) & 1; }
};

dispositions dispositionsOf(qint64 pid)
{
    dispositions found;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            found.caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
        else if (line.startsWith("SigIgn:"))
            found.ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return found;
}
}  // namespace

class LogOutsideEndsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        tool_.reset();
        gateway_.reset();
        home_.reset();
    }
    void signalEndsAsTheCloseDoes_data();
    void signalEndsAsTheCloseDoes();
    void signalEndsEvenWhereTheCloseIsRefused();
    void signalWhileAFailedCloseIsAnnounced_data();
    void signalWhileAFailedCloseIsAnnounced();
    void signalEndSavesWhereTheLocationCannotTakeTheLog_data();
    void signalEndSavesWhereTheLocationCannotTakeTheLog();
    void hangUpIgnoredAtStartStaysIgnored();
    void lostDisplayKeepsTheLog_data();
    void lostDisplayKeepsTheLog();
    void boxOpensOnceItsStateIsCommitted();
    void endOpensNoBox_data();
    void endOpensNoBox();
    void laterSignalsChangeNothing_data();
    void laterSignalsChangeNothing();
    void signalBeforeTheEventLoop_data();
    void signalBeforeTheEventLoop();

private:
    // A gateway, and the tool on it connected; false when either failed.
    // locationInHome: a Location typed before CONNECT, the tool's home folder
    // followed by this text.
    bool start(const Options& options = {}, const std::optional<QString>& locationInHome = std::nullopt);
    // A gateway, and the tool on it ready; false when either failed.
    bool launch(const Options& options);
    // CONNECT pressed; false when it failed.
    bool connectTool();
    // The KV7150's start count of register 800 written, but its count's echo
    // lost, then the 3x page polled and logged: the write still waits. For
    // the tool (on code 200) and its gateway, before CONNECT.
    void startCountUnconfirmedWhilePolling();
    // The gateway the start count above needs: a six-digit limit, and the
    // count's echo dropped.
    void prepareStartCount()
    {
        gateway_ = std::make_unique<SimulatedGateway>();
        gateway_->setHoldingFloat(6038, 6.0f);
        gateway_->addFault(SimulatedGateway::Fault{16, 3, 0, true, 0});
    }

    std::unique_ptr<SimulatedGateway> gateway_;
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<ToolProcess> tool_;
    QString path_;
};

bool LogOutsideEndsTest::start(const Options& options, const std::optional<QString>& locationInHome)
{
    if (!launch(options))
        return false;
    if (locationInHome) {
        const QString typed = home_->path() + *locationInHome;
        if (tool_->ask("location " + typed.toUtf8(), "location ") != "location " + typed)
            return false;
    }
    return connectTool();
}

bool LogOutsideEndsTest::launch(const Options& options)
{
    // One prepared for the test is taken as it is.
    if (!gateway_ || gateway_->isRunning())
        gateway_ = std::make_unique<SimulatedGateway>();
    if (!gateway_->start())
        return false;
    fillGateway(*gateway_);
    // One prepared for the test too.
    if (!home_)
        home_ = std::make_unique<QTemporaryDir>();
    tool_ = std::make_unique<ToolProcess>(home_->path(), gateway_->port(), options);
    return !tool_->nextLine("ready").isEmpty();
}

bool LogOutsideEndsTest::connectTool()
{
    path_ = tool_->ask("connect", "connected ").section(QLatin1Char(' '), 1);
    return !path_.isEmpty();
}

void LogOutsideEndsTest::startCountUnconfirmedWhilePolling()
{
    SimulatedGateway& gateway = *gateway_;
    ToolProcess& tool = *tool_;
    const auto writesReceived = [&gateway] {
        const std::vector<SimulatedGateway::Request> requests = gateway.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const SimulatedGateway::Request& request) { return request.function == 16; }));
    };
    QCOMPARE(tool.ask("page 0", "page "), QString("page 0"));
    // "Active Energy Import Start Count long": its limit, six digits, read first.
    QCOMPARE(tool.ask("pick 92", "picked "), QString("picked 92"));
    QTRY_COMPARE_WITH_TIMEOUT(tool.ask("limit", "limit "), QString("limit read"), kWaitMs);
    QCOMPARE(tool.ask("send 500", "sent"), QString("sent"));
    // The value 1 twice, echoed, then the count, whose echo never comes.
    QTRY_COMPARE_WITH_TIMEOUT(writesReceived(), 3, kWaitMs);
    QCOMPARE(tool.ask("write", "write "), QString("write count"));
    QCOMPARE(tool.ask("page 1", "page "), QString("page 1"));
    QVERIFY(connectTool());
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + 2 * kRowsPerCycleKV7150, kWaitMs);
    QCOMPARE(tool.ask("write", "write "), QString("write count"));
}

void LogOutsideEndsTest::signalEndsAsTheCloseDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("noLocation");
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    // The close would be refused and ask for a Location: the log folder takes it.
    QTest::newRow("SIGTERM, the Location emptied") << SIGTERM << true;
}

void LogOutsideEndsTest::signalEndsAsTheCloseDoes()
{
    QFETCH(int, signal);
    QFETCH(bool, noLocation);
    QVERIFY(start());
    ToolProcess& tool = *tool_;
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + 2 * kRowsPerCycle, kWaitMs);
    // A save half-way, as the periodic save makes one: the end adds the rest.
    QVERIFY(tool.ask("save", "saved ").endsWith(" ok"));
    if (noLocation)
        QCOMPARE(tool.ask("location ", "location"), QString("location"));
    const int rows = tool.rows();
    QVERIFY(tool.sendSignal(signal));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
    QVERIFY2(!tool.errors().contains("LOG NOT SAVED"), qPrintable(tool.errors()));

    // No temporary file left either. Without a Location the whole log goes
    // under a fresh name, beside the file of the save half-way.
    QStringList entries = logFolderEntries(home_->path());
    QCOMPARE(entries.size(), noLocation ? 2 : 1);
    QVERIFY(entries.removeOne(QFileInfo(path_).fileName()));
    const QString path = noLocation ? logFolder(home_->path()) + '/' + entries.first() : path_;
    expectEveryRowAndTheEndBlock(path, rows);
}

// A save fails (a file-size limit), and its report waits in a message box for
// an answer that never comes: the close would be refused, the signal still
// ends the tool. The file keeps its last good save, and standard error says so.
void LogOutsideEndsTest::signalEndsEvenWhereTheCloseIsRefused()
{
    Options options;
    options.realBoxes = true;
    QVERIFY(start(options));
    ToolProcess& tool = *tool_;
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
    const QString saved = tool.ask("save", "saved ");
    QVERIFY2(saved.endsWith(" ok"), qPrintable(saved));
    const int savedRows = saved.section(QLatin1Char(' '), 1, 1).toInt();
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= savedRows + kRowsPerCycle, kWaitMs);

    QVERIFY(tool.limitFileSize(2048));
    tool.process().write("save\n");
    const QString box = tool.nextLine("box ");
    QVERIFY2(box.startsWith("box LOG NOT SAVED."), qPrintable(box + " / " + tool.lines().join(" / ")));
    QVERIFY(tool.sendSignal(SIGTERM));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 1);
    QVERIFY2(tool.errors().contains("LOG NOT SAVED. Cannot save the workbook \"" + path_ + "\""),
             qPrintable(tool.errors()));
    QVERIFY2(tool.errors().contains("The tool ends with the log \"" + path_ +
                                    "\" not saved: the file keeps its last save"),
             qPrintable(tool.errors()));

    QCOMPARE(logFolderEntries(home_->path()), QStringList{QFileInfo(path_).fileName()});
    SavedWorkbook file(path_);
    QVERIFY(file.isOpen());
    QCOMPARE(file.rowCount(), savedRows);
}

void LogOutsideEndsTest::signalWhileAFailedCloseIsAnnounced_data()
{
    QTest::addColumn<bool>("roomAgain");
    QTest::newRow("room again before the signal") << true;
    QTest::newRow("still no room") << false;
}

// The log is closed (page 0) before any save, and its save fails: the report
// waits in a message box that no one answers, and the signal comes. The
// closed log is no less the tool's than an open one: the end saves it, or
// says that it could not.
void LogOutsideEndsTest::signalWhileAFailedCloseIsAnnounced()
{
    QFETCH(bool, roomAgain);
    Options options;
    options.realBoxes = true;
    QVERIFY(start(options));
    ToolProcess& tool = *tool_;
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
    const int rows = tool.rows();

    QVERIFY(tool.limitFileSize(2048));
    QCOMPARE(tool.ask("page 0", "page "), QString("page 0"));
    const QString box = tool.nextLine("box ");
    QVERIFY2(box.startsWith("box LOG NOT SAVED."), qPrintable(box + " / " + tool.lines().join(" / ")));
    if (roomAgain)
        QVERIFY(tool.limitFileSize(RLIM_INFINITY));
    QVERIFY(tool.sendSignal(SIGTERM));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logFolderEntries(home_->path()), QStringList{QFileInfo(path_).fileName()});
    if (roomAgain) {
        QCOMPARE(tool.process().exitCode(), 0);
        QVERIFY2(!tool.errors().contains("LOG NOT SAVED") && !tool.errors().contains("The tool ends"),
                 qPrintable(tool.errors()));
        expectEveryRowAndTheEndBlock(path_, rows);
    } else {
        QCOMPARE(tool.process().exitCode(), 1);
        QVERIFY2(tool.errors().contains("The tool ends with the log \"" + path_ + "\" never saved: its rows are lost."),
                 qPrintable(tool.errors()));
        QVERIFY(SavedWorkbook(path_).holdsNoCell());
    }
}

void LogOutsideEndsTest::signalEndSavesWhereTheLocationCannotTakeTheLog_data()
{
    QTest::addColumn<QString>("location");  // below the home folder
    // Another program's file stands there at CONNECT: the log is named beside
    // it, "_2" added.
    QTest::addColumn<bool>("fileKept");
    // After CONNECT: "folder made" under the log's name, "folder removed"
    // (the Location's), or nothing.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("closedFirst");  // by page 0, its save failing then
    QTest::addColumn<bool>("logFolderFull");
    // 248 bytes leave no room for the save's temporary name; 246 do, but not
    // with "_2" added.
    const QString tooLong = "/" + QString(244, 'n') + ".xls";
    const QString tooLongWithSuffix = "/site 7/" + QString(242, 'n') + ".xls";
    QTest::newRow("its folder missing") << "/missing/feeder.xls" << false << "" << false << false;
    QTest::newRow("its folder missing, the log closed first") << "/missing/feeder.xls" << false << "" << true << false;
    QTest::newRow("a folder") << "/feeder.xls" << false << "folder made" << false << false;
    QTest::newRow("a folder, and no room in the log folder") << "/feeder.xls" << false << "folder made" << false << true;
    QTest::newRow("a name too long") << tooLong << false << "" << false << false;
    QTest::newRow("beside a kept file, its folder removed")
        << "/site 7/feeder.xls" << true << "folder removed" << false << false;
    QTest::newRow("beside a kept file, its folder removed, the log closed first")
        << "/site 7/feeder.xls" << true << "folder removed" << true << false;
    QTest::newRow("beside a kept file, its _2 name too long") << tooLongWithSuffix << true << "" << false << false;
    QTest::newRow("beside a kept file, its folder removed, and no room in the log folder")
        << "/site 7/feeder.xls" << true << "folder removed" << false << true;
}

// A typed Location that cannot be written, or the name beside a file kept
// there: the end saves the log in the log folder under a fresh name, as a
// closed log goes there, and says where, and nothing else. A name that can
// never be saved is reported as too long at CONNECT already.
void LogOutsideEndsTest::signalEndSavesWhereTheLocationCannotTakeTheLog()
{
    QFETCH(QString, location);
    QFETCH(bool, fileKept);
    QFETCH(QString, after);
    QFETCH(bool, closedFirst);
    QFETCH(bool, logFolderFull);
    home_ = std::make_unique<QTemporaryDir>();
    const QString typed = home_->path() + location;
    const QString folder = QFileInfo(typed).absolutePath();
    const QByteArray theirs = "another program's file";
    if (fileKept) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(typed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }
    QVERIFY(start(Options{}, location));
    ToolProcess& tool = *tool_;
    const QString logName = fileKept ? typed.chopped(4) + "_2.xls" : typed;
    QCOMPARE(path_, logName);
    const QStringList atConnect = tool.lines().filter(QRegularExpression("^message "));
    if (QFile::encodeName(QFileInfo(logName).fileName()).size() >= 248)
        QCOMPARE(atConnect, QStringList{"message Read Only (3x) Register: LOG NOT SAVED. Cannot save the workbook \"" +
                                        logName + "\": File name too long. The log is kept and saved again at the "
                                        "next save."});
    else
        QCOMPARE(atConnect, QStringList());
    if (after == "folder made")
        QVERIFY(QDir().mkdir(logName));
    else if (after == "folder removed")
        QVERIFY(QDir(folder).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + 2 * kRowsPerCycle, kWaitMs);
    if (logFolderFull)
        QVERIFY(tool.limitFileSize(2048));
    const int rows = tool.rows();
    if (closedFirst) {
        QCOMPARE(tool.ask("page 0", "page "), QString("page 0"));
        QVERIFY(tool.nextLine("message ").contains("LOG NOT SAVED."));
    }
    QVERIFY(tool.sendSignal(SIGTERM));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    const QStringList entries = logFolderEntries(home_->path());
    // The file kept stays as it was, alone in its folder: nothing of the log
    // is left beside it.
    if (fileKept && after != "folder removed") {
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(typed).fileName()});
        QFile file(typed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), theirs);
    }
    if (logFolderFull) {
        QCOMPARE(tool.process().exitCode(), 1);
        QVERIFY(entries.isEmpty());
        QVERIFY2(tool.errors().contains("LOG NOT SAVED. Cannot save the workbook \"" + logName + "\""),
                 qPrintable(tool.errors()));
        QVERIFY2(tool.errors().contains("The tool ends with the log \"" + logName + "\" never saved: its rows are lost."),
                 qPrintable(tool.errors()));
        QVERIFY2(!tool.errors().contains("keeps its last save"), qPrintable(tool.errors()));
        return;
    }
    QCOMPARE(tool.process().exitCode(), 0);
    QCOMPARE(entries.size(), 1);
    const QString saved = logFolder(home_->path()) + '/' + entries.first();
    // Where the log is, and no failure: the log folder took it.
    QCOMPARE(toolLines(tool.errors()), QStringList{"The log \"" + logName + "\" is saved as \"" + saved + "\"."});
    expectEveryRowAndTheEndBlock(saved, rows);
}

// As nohup leaves it: a closed terminal does not end the tool.
void LogOutsideEndsTest::hangUpIgnoredAtStartStaysIgnored()
{
    for (const bool ignoredAtStart : {false, true}) {
        Options options;
        options.hangUpIgnored = ignoredAtStart;
        QVERIFY(start(options));
        const dispositions tool = dispositionsOf(tool_->process().processId());
        QVERIFY(tool.catches(SIGTERM) && tool.catches(SIGINT));
        QCOMPARE(tool.ignores(SIGHUP), ignoredAtStart);
        QCOMPARE(tool.catches(SIGHUP), !ignoredAtStart);
        QCOMPARE(tool_->ask("close", "close "), QString("close accepted"));
        QVERIFY(tool_->waitForEnd());
    }
}

void LogOutsideEndsTest::lostDisplayKeepsTheLog_data()
{
    QTest::addColumn<bool>("writeUnconfirmed");
    QTest::newRow("polling") << false;
    // Given up at the end, the write would be reported in a box.
    QTest::newRow("polling, a start count unconfirmed") << true;
}

// The X server ends under the tool (as at a logout): Qt ends the program at
// once, and the tool takes the moment it is told to save the log whole.
void LogOutsideEndsTest::lostDisplayKeepsTheLog()
{
    QFETCH(bool, writeUnconfirmed);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb (Debian's xvfb) is not installed: there is no X server to take away");
    QProcess server;
    // It picks a free display and writes its number to standard output.
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    QVERIFY(server.waitForStarted(kWaitMs));
    QByteArray number;
    while (!number.endsWith('\n') && server.waitForReadyRead(kWaitMs))
        number += server.readAllStandardOutput();
    QVERIFY2(!number.trimmed().isEmpty(), server.readAllStandardError().constData());

    Options options;
    options.display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    options.realBoxes = true;
    if (writeUnconfirmed) {
        options.meterCode = 200;
        prepareStartCount();
        QVERIFY(launch(options));
        startCountUnconfirmedWhilePolling();
        if (QTest::currentTestFailed())
            return;
    } else {
        QVERIFY(start(options));
    }
    ToolProcess& tool = *tool_;
    const int rowsPerCycle = writeUnconfirmed ? kRowsPerCycleKV7150 : kRowsPerCycle;
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + 2 * rowsPerCycle, kWaitMs);
    const int rows = tool.rows();
    server.terminate();
    QVERIFY(server.waitForFinished(kWaitMs));
    QVERIFY(tool.waitForEnd());
    QVERIFY2(tool.errors().contains("The X11 connection broke"), qPrintable(tool.errors()));
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 1);  // Qt's own exit status for a lost display

    QCOMPARE(logFolderEntries(home_->path()), QStringList{QFileInfo(path_).fileName()});
    expectEveryRowAndTheEndBlock(path_, rows, rowsPerCycle);
    QVERIFY2(!tool.lines().join('\n').contains("box "), qPrintable(tool.lines().join(" / ")));
}

// A start count refused after the operator picked the next one: what waited
// for it (the next one's limit read) goes out before the refusal's box opens,
// and a signal while that box waits ends the tool with nothing sent after it.
void LogOutsideEndsTest::boxOpensOnceItsStateIsCommitted()
{
    Options options;
    options.meterCode = 200;
    options.realBoxes = true;
    gateway_ = std::make_unique<SimulatedGateway>();
    gateway_->setHoldingFloat(6038, 6.0f);
    gateway_->setHoldingFloat(6004, 1.0f);
    gateway_->addFault(SimulatedGateway::Fault{16, 1, 1500, false, 3});
    gateway_->addFault(SimulatedGateway::Fault{16, 2, 1500, false, 3});
    QVERIFY(launch(options));
    ToolProcess& tool = *tool_;
    SimulatedGateway& gateway = *gateway_;
    const auto limitReadsOf = [&gateway](quint16 reg) {
        const std::vector<SimulatedGateway::Request> requests = gateway.requests();
        return int(std::count_if(requests.begin(), requests.end(), [reg](const SimulatedGateway::Request& request) {
            return request.function == 3 && request.start == reg;
        }));
    };
    QCOMPARE(tool.ask("page 0", "page "), QString("page 0"));
    QCOMPARE(tool.ask("pick 92", "picked "), QString("picked 92"));
    QTRY_COMPARE_WITH_TIMEOUT(tool.ask("limit", "limit "), QString("limit read"), kWaitMs);
    QCOMPARE(tool.ask("send 500", "sent"), QString("sent"));
    QCOMPARE(tool.ask("write", "write "), QString("write value 1"));
    QCOMPARE(tool.ask("pick 97", "picked "), QString("picked 97"));  // its limit read waits for the write
    QCOMPARE(limitReadsOf(6004), 0);

    QCOMPARE(tool.nextLine("box "), QString("box Exception : 03 Illegal Data Value"));
    QTRY_COMPARE_WITH_TIMEOUT(limitReadsOf(6004), 1, kWaitMs);
    const std::size_t sentBefore = gateway.requests().size();
    const qsizetype linesBefore = tool.lines().size();
    QVERIFY(tool.sendSignal(SIGTERM));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
    QVERIFY(tool.lines().mid(linesBefore).filter(QRegularExpression("^box ")).isEmpty());
    QCOMPARE(gateway.requests().size(), sentBefore);
}

void LogOutsideEndsTest::endOpensNoBox_data()
{
    QTest::addColumn<bool>("boxOpen");
    QTest::newRow("the end gives the write up") << false;
    // The link is lost under the write: its report waits for an answer.
    QTest::newRow("a box waits already") << true;
}

// A start count waits for its echo while the 3x page polls and logs, and no
// one answers a box. A signal saves the log before the link closes and the
// write is given up, and no box opens: the write's report, or the box that
// was waiting, is no reason to stay.
void LogOutsideEndsTest::endOpensNoBox()
{
    QFETCH(bool, boxOpen);
    Options options;
    options.meterCode = 200;
    options.realBoxes = true;
    prepareStartCount();
    QVERIFY(launch(options));
    startCountUnconfirmedWhilePolling();
    if (QTest::currentTestFailed())
        return;
    ToolProcess& tool = *tool_;
    if (boxOpen) {
        gateway_->dropConnection();
        QCOMPARE(tool.nextLine("box "), QString("box DEVICE DISCONNECTED"));
    }
    const int rows = tool.rows();
    const qsizetype linesBefore = tool.lines().size();
    QVERIFY(tool.sendSignal(SIGTERM));
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
    const QStringList after = tool.lines().mid(linesBefore);
    QVERIFY2(after.filter(QRegularExpression("^box ")).isEmpty(), qPrintable(after.join(" / ")));
    if (!boxOpen)
        QVERIFY2(tool.errors().contains("Read/Write (4x) Registers: DEVICE DISCONNECTED"), qPrintable(tool.errors()));

    QCOMPARE(logFolderEntries(home_->path()), QStringList{QFileInfo(path_).fileName()});
    expectEveryRowAndTheEndBlock(path_, rows, kRowsPerCycleKV7150);
}

void LogOutsideEndsTest::laterSignalsChangeNothing_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("SIGTERM, SIGTERM") << SIGTERM << SIGTERM << false;
    QTest::newRow("SIGTERM, SIGINT") << SIGTERM << SIGINT << false;
    QTest::newRow("SIGINT, SIGHUP, the save failed") << SIGINT << SIGHUP << true;
}

// A second signal comes while the end goes on, at its last moment: once the
// window is gone and the process is about to exit. The status stays that of
// the first.
void LogOutsideEndsTest::laterSignalsChangeNothing()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, saveFails);
    Options options;
    options.holdAt = QStringLiteral("exit");
    QVERIFY(start(options));
    ToolProcess& tool = *tool_;
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
    if (saveFails)
        QVERIFY(tool.limitFileSize(2048));
    QVERIFY(tool.sendSignal(first));
    QCOMPARE(tool.nextLine("holding "), QString("holding exit"));
    QVERIFY(tool.sendSignal(second));
    tool.process().write("\n");
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), saveFails ? 1 : 0);
    QCOMPARE(tool.errors().contains("The tool ends with the log"), saveFails);
}

void LogOutsideEndsTest::signalBeforeTheEventLoop_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM before the application") << "application" << SIGTERM;
    QTest::newRow("SIGHUP before the application") << "application" << SIGHUP;
    QTest::newRow("SIGINT before the window is built") << "window" << SIGINT;
}

// A signal that comes as the tool starts, before the window is there to end:
// it ends the tool as soon as its event loop runs.
void LogOutsideEndsTest::signalBeforeTheEventLoop()
{
    QFETCH(QString, point);
    QFETCH(int, signal);
    home_ = std::make_unique<QTemporaryDir>();
    Options options;
    options.holdAt = point;
    // A port held and refusing: the tool connects nowhere.
    HeldTcpPort refusing;
    QVERIFY(refusing.bind(QHostAddress(QHostAddress::LocalHost)));
    tool_ = std::make_unique<ToolProcess>(home_->path(), refusing.port(), options);
    ToolProcess& tool = *tool_;
    QCOMPARE(tool.nextLine("holding "), "holding " + point);
    QVERIFY(tool.sendSignal(signal));
    tool.process().write("\n");
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
}

QTEST_MAIN(LogOutsideEndsTest)
#include "test_log_outside_ends.moc"
