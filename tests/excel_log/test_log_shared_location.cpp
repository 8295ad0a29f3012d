// Two or three tools, each in a process of its own against a gateway of its
// own, given one typed Location and one home: no save of one replaces a file
// that another wrote there. A tool that finds a file at the Location at
// CONNECT names its log beside it. The tool whose Location another one's file
// took after CONNECT saves its log under a fresh name in the log folder, says
// so on the red line, and at its end by a signal says on standard error where
// the log is.
#include "log_fixture.h"
#include "tool_process.h"

using namespace tool_process;

namespace {
QString movedNote(const QString& typed, const QString& fresh, bool savedThereBefore)
{
    return savedThereBefore
               ? "mark LOG MOVED. \"" + typed + "\" was changed by another program since the log was last saved "
                                                "there: the log is saved as \"" + fresh + "\"."
               : "mark LOG MOVED. \"" + typed + "\" was written by another program after CONNECT: the log is saved "
                                                "as \"" + fresh + "\".";
}
}  // namespace

class LogSharedLocationTest : public QObject {
    Q_OBJECT
private slots:
    void toolsOnOneLocationKeepTheirLogs_data();
    void toolsOnOneLocationKeepTheirLogs();
    void fileAtTheLocationAtConnectIsKept_data();
    void fileAtTheLocationAtConnectIsKept();
    void saveHeldBeforeItsReplaceTakesOutNoOtherLog_data();
    void saveHeldBeforeItsReplaceTakesOutNoOtherLog();
    void killInMidReplaceHidesNoSave_data();
    void killInMidReplaceHidesNoSave();
    void closeBoxOfAMovedLogIsReadBeforeTheToolEnds_data();
    void closeBoxOfAMovedLogIsReadBeforeTheToolEnds();
};

void LogSharedLocationTest::toolsOnOneLocationKeepTheirLogs_data()
{
    QTest::addColumn<int>("count");
    // The others save for the first time at their end.
    QTest::addColumn<bool>("othersSaveAtTheEnd");
    // The tools end by the close of their window, not by a signal.
    QTest::addColumn<bool>("closed");
    QTest::newRow("two tools") << 2 << false << false;
    QTest::newRow("three tools") << 3 << false << false;
    QTest::newRow("three tools, the other two saving first at their end") << 3 << true << false;
    QTest::newRow("two tools, closed") << 2 << false << true;
    QTest::newRow("three tools, the other two saving first at their close") << 3 << true << true;
}

// Every tool CONNECTs while the Location is free; the first saves there.
void LogSharedLocationTest::toolsOnOneLocationKeepTheirLogs()
{
    QFETCH(int, count);
    QFETCH(bool, othersSaveAtTheEnd);
    QFETCH(bool, closed);
    QTemporaryDir home;
    const QString typed = home.path() + "/site 7/feeder.xls";
    QVERIFY(QDir().mkpath(home.path() + "/site 7"));
    std::vector<std::unique_ptr<SimulatedGateway>> gateways;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (int i = 0; i < count; ++i) {
        gateways.push_back(std::make_unique<SimulatedGateway>());
        QVERIFY(gateways.back()->start());
        fillGateway(*gateways.back());
        tools.push_back(std::make_unique<ToolProcess>(home.path(), gateways.back()->port()));
        QVERIFY(!tools.back()->nextLine("ready").isEmpty());
        QCOMPARE(tools.back()->ask("location " + typed.toUtf8(), "location "), "location " + typed);
    }
    const auto connectTool = [&](int i) {
        QCOMPARE(tools[i]->ask("connect", "connected "), "connected " + typed);
        QTRY_VERIFY_WITH_TIMEOUT(tools[i]->rows() >= 4 + kRowsPerCycle, kWaitMs);
    };
    const auto save = [&](int i) {
        const QString saved = tools[i]->ask("save", "saved ");
        QVERIFY2(saved.endsWith(" ok"), qPrintable(saved));
    };
    const auto where = [&](int i) { return tools[i]->ask("where", "at ").mid(3); };
    const auto mark = [&](int i) { return tools[i]->ask("mark", "mark"); };

    for (int i = 0; i < count; ++i)
        connectTool(i);
    save(0);
    QCOMPARE(where(0), typed);
    QCOMPARE(mark(0), QString("mark"));
    const int keeper = 0;  // the tool whose log stays at the Location
    // Where each tool's log is.
    QStringList files(count);
    files[keeper] = typed;
    for (int i = 0; i < count && !othersSaveAtTheEnd; ++i) {
        if (i == keeper)
            continue;
        save(i);
        files[i] = where(i);
        QVERIFY2(files[i].startsWith(logFolder(home.path()) + "/") && files.count(files[i]) == 1,
                 qPrintable(files[i]));
        QCOMPARE(mark(i), movedNote(typed, files[i], false));
    }

    // Every tool saves again, each into its own file: none takes its own
    // last save for another program's.
    for (int i = 0; i < count; ++i) {
        if (othersSaveAtTheEnd && i != keeper)
            continue;
        const int rows = tools[i]->rows();
        QTRY_VERIFY_WITH_TIMEOUT(tools[i]->rows() >= rows + kRowsPerCycle, kWaitMs);
        const QString before = where(i);
        save(i);
        QCOMPARE(where(i), before);
    }
    QCOMPARE(where(keeper), typed);

    QList<int> rows;
    for (int i = 0; i < count; ++i)
        rows.append(tools[i]->rows());
    for (int i = 0; i < count; ++i) {
        if (closed)
            QCOMPARE(tools[i]->ask("close", "close "), QString("close accepted"));
        else
            QVERIFY(tools[i]->sendSignal(SIGTERM));
    }
    for (int i = 0; i < count; ++i) {
        ToolProcess& tool = *tools[i];
        QVERIFY(tool.waitForEnd());
        QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.process().exitCode(), 0);
        const QStringList errors = toolLines(tool.errors());
        const QStringList boxes = tool.lines().filter(QRegularExpression("^message "));
        // Where a log that moved is: said in a box before the window goes,
        // or on standard error at an end by a signal, where no box opens.
        const QStringList told = closed ? boxes : errors;
        QCOMPARE(closed ? errors : boxes, QStringList());
        if (i == keeper) {
            QCOMPARE(told, QStringList());
        } else {
            const QRegularExpression saved(
                QString(closed ? "^message Read Only \\(3x\\) Register: LOG MOVED\\. " : "^") + "The log \"" +
                QRegularExpression::escape(typed) + "\" is saved as \"(" +
                QRegularExpression::escape(logFolder(home.path())) + "/[^\"/]+)\"\\.$");
            QCOMPARE(told.size(), 1);
            const QRegularExpressionMatch match = saved.match(told.first());
            QVERIFY2(match.hasMatch(), qPrintable(told.first()));
            if (othersSaveAtTheEnd)
                files[i] = match.captured(1);
            QCOMPARE(match.captured(1), files[i]);
        }
        // Every row of each tool, in a file of its own.
        expectEveryRowAndTheEndBlock(files[i], rows.at(i));
    }
    QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), count);
    QStringList names;
    for (int i = 0; i < count; ++i)
        if (i != keeper)
            names.append(QFileInfo(files[i]).fileName());
    names.sort();
    QCOMPARE(logFolderEntries(home.path()), names);
    QCOMPARE(QDir(home.path() + "/site 7").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"feeder.xls"});
}

void LogSharedLocationTest::fileAtTheLocationAtConnectIsKept_data()
{
    // The first tool ended before the second one's CONNECT: its log is on
    // disk only.
    QTest::addColumn<bool>("firstEnded");
    QTest::newRow("the first tool still logging") << false;
    QTest::newRow("the first tool ended") << true;
}

// A tool logs to the typed Location; a second tool is given the same one
// later (another day, say) and finds the first one's file there at CONNECT:
// it names its log beside that file, "_2" added, shows that name from CONNECT
// on, and neither log replaces the other.
void LogSharedLocationTest::fileAtTheLocationAtConnectIsKept()
{
    QFETCH(bool, firstEnded);
    QTemporaryDir home;
    const QString typed = home.path() + "/site 7/feeder.xls";
    const QString beside = home.path() + "/site 7/feeder_2.xls";
    QVERIFY(QDir().mkpath(home.path() + "/site 7"));
    SimulatedGateway gateways[2];
    std::unique_ptr<ToolProcess> tools[2];
    int rows[2] = {};
    const auto end = [&](int i) {
        rows[i] = tools[i]->rows();
        QVERIFY(tools[i]->sendSignal(SIGTERM));
        QVERIFY(tools[i]->waitForEnd());
        QCOMPARE(tools[i]->process().exitCode(), 0);
        QCOMPARE(toolLines(tools[i]->errors()), QStringList());
        QVERIFY2(tools[i]->lines().filter("message ").isEmpty(), qPrintable(tools[i]->lines().join(" / ")));
    };
    for (int i = 0; i < 2; ++i) {
        QVERIFY(gateways[i].start());
        fillGateway(gateways[i]);
        tools[i] = std::make_unique<ToolProcess>(home.path(), gateways[i].port());
        ToolProcess& tool = *tools[i];
        QVERIFY(!tool.nextLine("ready").isEmpty());
        QCOMPARE(tool.ask("location " + typed.toUtf8(), "location "), "location " + typed);
        QCOMPARE(tool.ask("connect", "connected "), "connected " + (i == 0 ? typed : beside));
        QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
        QVERIFY(tool.ask("save", "saved ").endsWith(" ok"));
        QCOMPARE(tool.ask("mark", "mark"), QString("mark"));
        if (i == 0 && firstEnded)
            end(0);
    }
    if (!firstEnded) {
        const int logged = tools[0]->rows();
        QTRY_VERIFY_WITH_TIMEOUT(tools[0]->rows() >= logged + kRowsPerCycle, kWaitMs);
        QVERIFY(tools[0]->ask("save", "saved ").endsWith(" ok"));
        QCOMPARE(tools[0]->ask("where", "at "), "at " + typed);
        QCOMPARE(tools[0]->ask("mark", "mark"), QString("mark"));
        end(0);
    }
    QCOMPARE(tools[1]->ask("where", "at "), "at " + beside);
    end(1);

    expectEveryRowAndTheEndBlock(typed, rows[0]);
    expectEveryRowAndTheEndBlock(beside, rows[1]);
    QCOMPARE(SavedWorkbook(typed).text(6, 5), QString::number(gateways[0].port()));
    QCOMPARE(SavedWorkbook(beside).text(6, 5), QString::number(gateways[1].port()));
    QCOMPARE(QDir(home.path() + "/site 7").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"feeder.xls", "feeder_2.xls"}));
    QCOMPARE(logFolderEntries(home.path()), QStringList());
}

// A tool's save looks at the Location, finds its own last save there, and is
// held before the replace. Meanwhile the file goes (the operator removes it),
// and another tool given the same Location saves its log there, then ends:
// its log is on disk only. The held save, let go, takes out no file but the
// one it looked at: the other tool's log stays whole, and the held tool's
// goes to a fresh name in the log folder. So too on a file system that cannot
// swap two files, nor refuse to replace one.
void LogSharedLocationTest::saveHeldBeforeItsReplaceTakesOutNoOtherLog_data()
{
    QTest::addColumn<QString>("fileSystem");  // see file_calls::named
    for (const char* fileSystem : {"swaps", "no swap (ENOSYS), no links"})
        QTest::newRow(fileSystem) << fileSystem;
}

void LogSharedLocationTest::saveHeldBeforeItsReplaceTakesOutNoOtherLog()
{
    QFETCH(QString, fileSystem);
    QTemporaryDir home;
    const QString typed = home.path() + "/site 7/feeder.xls";
    QVERIFY(QDir().mkpath(home.path() + "/site 7"));
    SimulatedGateway heldGateway;
    SimulatedGateway otherGateway;
    QVERIFY(heldGateway.start());
    QVERIFY(otherGateway.start());
    fillGateway(heldGateway);
    fillGateway(otherGateway);
    Options options;
    options.fileSystem = fileSystem;
    ToolProcess held(home.path(), heldGateway.port(), options);
    ToolProcess other(home.path(), otherGateway.port(), options);
    for (ToolProcess* tool : {&held, &other}) {
        QVERIFY(!tool->nextLine("ready").isEmpty());
        QCOMPARE(tool->ask("location " + typed.toUtf8(), "location "), "location " + typed);
        QCOMPARE(tool->ask("connect", "connected "), "connected " + typed);
        QTRY_VERIFY_WITH_TIMEOUT(tool->rows() >= 4 + kRowsPerCycle, kWaitMs);
    }
    QVERIFY(held.ask("save", "saved ").endsWith(" ok"));
    const int heldRows = held.rows();
    QTRY_VERIFY_WITH_TIMEOUT(held.rows() >= heldRows + kRowsPerCycle, kWaitMs);
    QCOMPARE(held.ask("pause", "pausing"), QString("pausing"));
    held.process().write("save\n");
    QCOMPARE(held.nextLine("paused "), "paused " + typed);

    QVERIFY(QFile::remove(typed));
    QVERIFY(other.ask("save", "saved ").endsWith(" ok"));
    QCOMPARE(other.ask("where", "at "), "at " + typed);
    const int otherRows = other.rows();
    QVERIFY(other.sendSignal(SIGTERM));
    QVERIFY(other.waitForEnd());
    QCOMPARE(other.process().exitCode(), 0);
    QCOMPARE(toolLines(other.errors()), QStringList());

    held.process().write("\n");
    const QString saved = held.nextLine("saved ");
    QVERIFY2(saved.endsWith(" ok"), qPrintable(saved));
    {
        SavedWorkbook file(typed);
        QVERIFY(file.isOpen());
        QCOMPARE(file.text(6, 4), QString("Port Number:"));
        QCOMPARE(file.text(6, 5), QString::number(otherGateway.port()));
    }
    expectEveryRowAndTheEndBlock(typed, otherRows);
    const QString fresh = held.ask("where", "at ").mid(3);
    QVERIFY2(fresh.startsWith(logFolder(home.path()) + "/"), qPrintable(fresh));
    QCOMPARE(held.ask("mark", "mark"), movedNote(typed, fresh, true));

    const int rows = held.rows();
    QVERIFY(held.sendSignal(SIGTERM));
    QVERIFY(held.waitForEnd());
    QCOMPARE(held.process().exitCode(), 0);
    QCOMPARE(toolLines(held.errors()),
             QStringList{"The log \"" + typed + "\" is saved as \"" + fresh + "\"."});
    expectEveryRowAndTheEndBlock(fresh, rows);
    QCOMPARE(SavedWorkbook(fresh).text(6, 5), QString::number(heldGateway.port()));
    QCOMPARE(logFolderEntries(home.path()), QStringList{QFileInfo(fresh).fileName()});
    QCOMPARE(QDir(home.path() + "/site 7").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"feeder.xls"});
}

void LogSharedLocationTest::killInMidReplaceHidesNoSave_data()
{
    QTest::addColumn<QString>("fileSystem");  // see file_calls::named
    // Where the save is when the tool is killed: just after its file at the
    // Location was moved aside, or between its look and the replace.
    QTest::addColumn<bool>("afterTheMoveAside");
    // The Location box is left as it is in both runs: each log gets a name
    // made in the log folder, not a typed one.
    QTest::addColumn<bool>("madeNames");
    for (const char* fileSystem : {"no swap (EINVAL), links", "no swap (ENOSYS), no links",
                                   "no swap (EINVAL), no links, a rename sets the time"}) {
        QTest::addRow("after the move aside, %s", fileSystem) << fileSystem << true << false;
        QTest::addRow("before the replace, %s", fileSystem) << fileSystem << false << false;
    }
    QTest::newRow("before the replace, swaps") << "swaps" << false << false;
    QTest::newRow("made names, after the move aside, no swap (EINVAL), links")
        << "no swap (EINVAL), links" << true << true;
    QTest::newRow("made names, before the replace, no swap (ENOSYS), no links")
        << "no swap (ENOSYS), no links" << false << true;
    QTest::newRow("made names, before the replace, swaps") << "swaps" << false << true;
}

// A tool is killed in the middle of a save of its log, leaving the save's
// files under hidden names beside it: the last save moved aside and the new
// one, or the new one alone. The next run finds them at CONNECT, whether the
// log was at the typed Location that run is given or under a name made in the
// log folder, which no later run is given: the biggest goes back under the
// name where that is free, and what stays hidden is named in a box and on the
// red line, and again at the end. Nothing is removed, and the run's own log is
// named beside a file at its typed Location, as a file kept there is.
void LogSharedLocationTest::killInMidReplaceHidesNoSave()
{
    QFETCH(QString, fileSystem);
    QFETCH(bool, afterTheMoveAside);
    QFETCH(bool, madeNames);
    QTemporaryDir home;
    const QString typed = home.path() + "/site 7/feeder.xls";
    QVERIFY(QDir().mkpath(home.path() + "/site 7"));
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    fillGateway(gateway);
    Options options;
    options.fileSystem = fileSystem;
    QString killedLog;  // where the killed run's log is saved
    int held = 0;  // rows the held save holds at least
    {
        ToolProcess killed(home.path(), gateway.port(), options);
        QVERIFY(!killed.nextLine("ready").isEmpty());
        if (!madeNames)
            QCOMPARE(killed.ask("location " + typed.toUtf8(), "location "), "location " + typed);
        killedLog = killed.ask("connect", "connected ").mid(10);
        if (madeNames)
            QVERIFY2(QFileInfo(killedLog).absolutePath() == logFolder(home.path()), qPrintable(killedLog));
        else
            QCOMPARE(killedLog, typed);
        QTRY_VERIFY_WITH_TIMEOUT(killed.rows() >= 4 + kRowsPerCycle, kWaitMs);
        QVERIFY(killed.ask("save", "saved ").endsWith(" ok"));
        const int rows = killed.rows();
        QTRY_VERIFY_WITH_TIMEOUT(killed.rows() >= rows + kRowsPerCycle, kWaitMs);
        if (afterTheMoveAside) {
            QCOMPARE(killed.ask("pause aside " + killedLog.toUtf8(), "pausing"), QString("pausing"));
        } else {
            QCOMPARE(killed.ask("pause", "pausing"), QString("pausing"));
        }
        held = killed.rows();
        killed.process().write("save\n");
        QCOMPARE(killed.nextLine("paused"), afterTheMoveAside ? QString("paused aside") : "paused " + killedLog);
        killed.process().kill();
        QVERIFY(killed.waitForEnd());
    }
    const QString folder = QFileInfo(killedLog).absolutePath();
    const QString hiddenPattern = "." + QFileInfo(killedLog).fileName() + ".*";
    const auto hidden = [&] { return QDir(folder).entryList({hiddenPattern}, QDir::Files | QDir::Hidden); };
    QCOMPARE(QFileInfo::exists(killedLog), !afterTheMoveAside);
    const QStringList left = hidden();
    QCOMPARE(left.size(), afterTheMoveAside ? 2 : 1);
    if (madeNames) {
        // The next log's name is made in a later second than this one's.
        const QString made = QFileInfo(killedLog).fileName();
        QTRY_VERIFY(QDateTime::currentDateTime().toString("MM.dd.yyyy_HH.mm.ss") + ".xls" != made);
    }

    ToolProcess next(home.path(), gateway.port(), options);
    QVERIFY(!next.nextLine("ready").isEmpty());
    if (!madeNames)
        QCOMPARE(next.ask("location " + typed.toUtf8(), "location "), "location " + typed);
    const QString nextLog = next.ask("connect", "connected ").mid(10);
    if (madeNames)
        QVERIFY2(QFileInfo(nextLog).absolutePath() == logFolder(home.path()) && nextLog != killedLog,
                 qPrintable(nextLog));
    else
        QCOMPARE(nextLog, home.path() + "/site 7/feeder_2.xls");
    // The new save, whole, back under the name; the last one, where it was
    // moved aside, named. Before the replace, the name holds the last save,
    // and the new one is named.
    const QStringList stillHidden = hidden();
    QCOMPARE(stillHidden.size(), 1);
    const QString named = folder + "/" + stillHidden.front();
    const QString leftText = "A save to \"" + killedLog + "\" that ended part-way is left as \"" + named + "\".";
    QCOMPARE(next.lines().filter(QRegularExpression("^message ")),
             QStringList{"message Read Only (3x) Register: " + leftText});
    const QString mark = next.ask("mark", "mark");
    QVERIFY2(mark.endsWith(" " + leftText), qPrintable(mark));
    if (afterTheMoveAside) {
        QVERIFY(left.contains(stillHidden.front()));
        const QString putBack = left.at(1 - left.indexOf(stillHidden.front()));
        QVERIFY2(mark.contains("A save to \"" + killedLog + "\" that ended part-way, left as \"" + folder + "/" +
                               putBack + "\", is put back under its name."),
                 qPrintable(mark));
    } else {
        QCOMPARE(stillHidden, left);
    }
    // The new save holds every row logged before it began; the last one, those of the first save.
    const QString newer = afterTheMoveAside ? killedLog : named;
    const QString older = afterTheMoveAside ? named : killedLog;
    for (const QString& file : {newer, older}) {
        SavedWorkbook saved(file);
        QVERIFY2(saved.isOpen(), qPrintable(file));
        QCOMPARE(saved.text(2, 1), QString("Connection Established Timing"));
        QCOMPARE(saved.text(6, 5), QString::number(gateway.port()));
    }
    QVERIFY2(SavedWorkbook(newer).rowCount() >= held,
             qPrintable(QString("%1 rows of %2").arg(SavedWorkbook(newer).rowCount()).arg(held)));
    QVERIFY(SavedWorkbook(older).rowCount() < SavedWorkbook(newer).rowCount());

    QTRY_VERIFY_WITH_TIMEOUT(next.rows() >= 4 + kRowsPerCycle, kWaitMs);
    const int rows = next.rows();
    QVERIFY(next.sendSignal(SIGTERM));
    QVERIFY(next.waitForEnd());
    QCOMPARE(next.process().exitCode(), 0);
    QCOMPARE(toolLines(next.errors()), QStringList{leftText});
    expectEveryRowAndTheEndBlock(nextLog, rows);
    QCOMPARE(hidden(), stillHidden);
    QVERIFY(QFileInfo::exists(killedLog));
}

void LogSharedLocationTest::closeBoxOfAMovedLogIsReadBeforeTheToolEnds_data()
{
    // What comes while the close's box waits, one step after the other.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("SIGTERM") << QStringList{"SIGTERM"};
    QTest::newRow("SIGINT") << QStringList{"SIGINT"};
    QTest::newRow("a second close, then SIGHUP") << QStringList{"close", "SIGHUP"};
    QTest::newRow("a second close, then the box answered") << QStringList{"close", "answer"};
}

// Another program's file takes the Location after CONNECT: the close saves
// the log under a fresh name in the log folder and says where in a box, which
// nobody answers yet. A second close leaves the box and the window as they
// are; the window goes once the box is answered. A signal meanwhile ends the
// tool and says on standard error where the log is, as the box does.
void LogSharedLocationTest::closeBoxOfAMovedLogIsReadBeforeTheToolEnds()
{
    QFETCH(QStringList, steps);
    QTemporaryDir home;
    const QString typed = home.path() + "/site 7/feeder.xls";
    QVERIFY(QDir().mkpath(home.path() + "/site 7"));
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    fillGateway(gateway);
    Options options;
    options.realBoxes = true;
    ToolProcess tool(home.path(), gateway.port(), options);
    QVERIFY(!tool.nextLine("ready").isEmpty());
    QCOMPARE(tool.ask("location " + typed.toUtf8(), "location "), "location " + typed);
    QCOMPARE(tool.ask("connect", "connected "), "connected " + typed);
    QTRY_VERIFY_WITH_TIMEOUT(tool.rows() >= 4 + kRowsPerCycle, kWaitMs);
    const QByteArray theirs = "another program's file";
    {
        QFile file(typed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }
    const int rows = tool.rows();

    QCOMPARE(tool.ask("close", "close "), QString("close refused"));
    const QRegularExpressionMatch box =
        QRegularExpression("^box LOG MOVED\\. The log \"" + QRegularExpression::escape(typed) + "\" is saved as \"(" +
                           QRegularExpression::escape(logFolder(home.path())) + "/[^\"/]+)\"\\.$")
            .match(tool.nextLine("box "));
    QVERIFY2(box.hasMatch(), qPrintable(tool.lines().join(" / ")));
    const QString fresh = box.captured(1);
    const QByteArray saved = [&] {
        QFile file(fresh);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    expectEveryRowAndTheEndBlock(fresh, rows);

    bool answered = false;
    for (const QString& step : steps) {
        if (step == "close") {
            QCOMPARE(tool.ask("close", "close "), QString("close refused"));
        } else if (step == "answer") {
            QCOMPARE(tool.ask("answer", "answered "), QString("answered 1"));
            answered = true;
        } else {
            const int signal = step == "SIGTERM" ? SIGTERM : step == "SIGINT" ? SIGINT : SIGHUP;
            QVERIFY(tool.sendSignal(signal));
        }
    }
    QVERIFY(tool.waitForEnd());
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
    // One box, and where the log is told once: in the box read, or on
    // standard error where it was not.
    QCOMPARE(tool.lines().filter(QRegularExpression("^box ")).size(), 1);
    QCOMPARE(toolLines(tool.errors()),
             answered ? QStringList() : QStringList{"The log \"" + typed + "\" is saved as \"" + fresh + "\"."});
    // Saved once, before the box: the end saves nothing again.
    QFile file(fresh);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    QCOMPARE(logFolderEntries(home.path()), QStringList{QFileInfo(fresh).fileName()});
    QFile kept(typed);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), theirs);
}

QTEST_MAIN(LogSharedLocationTest)
#include "test_log_shared_location.moc"
