// Two or three tools, each in a process of its own against a gateway of its
// own, given one typed Location and one home: no save of one replaces a file
// that another wrote there. The tool whose Location another one's file took
// saves its log under a fresh name in the log folder, says so on the red
// line, and at its end by a signal says on standard error where the log is.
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
    void saveHeldBeforeItsReplaceTakesOutNoOtherLog();
};

void LogSharedLocationTest::toolsOnOneLocationKeepTheirLogs_data()
{
    QTest::addColumn<int>("count");
    // The other tools CONNECT once the first has saved: the file is there
    // then, and the first of them replaces it.
    QTest::addColumn<bool>("othersLater");
    // The others save for the first time at their end.
    QTest::addColumn<bool>("othersSaveAtTheEnd");
    QTest::newRow("two tools") << 2 << false << false;
    QTest::newRow("three tools") << 3 << false << false;
    QTest::newRow("the second tool connected after the first one's save") << 2 << true << false;
    QTest::newRow("three tools, the other two saving first at their end") << 3 << false << true;
}

void LogSharedLocationTest::toolsOnOneLocationKeepTheirLogs()
{
    QFETCH(int, count);
    QFETCH(bool, othersLater);
    QFETCH(bool, othersSaveAtTheEnd);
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
        if (i == 0 || !othersLater)
            connectTool(i);
    save(0);
    QCOMPARE(where(0), typed);
    QCOMPARE(mark(0), QString("mark"));
    if (othersLater) {
        // The first tool's file was there at CONNECT: the second replaces it,
        // and the first finds it changed at its next save.
        connectTool(1);
        save(1);
        QCOMPARE(where(1), typed);
        QCOMPARE(mark(1), QString("mark"));
        save(0);
    }
    const int keeper = othersLater ? 1 : 0;  // the tool whose log stays at the Location
    // Where each tool's log is.
    QStringList files(count);
    files[keeper] = typed;
    for (int i = 0; i < count && !othersSaveAtTheEnd; ++i) {
        if (i == keeper)
            continue;
        if (!othersLater)
            save(i);
        files[i] = where(i);
        QVERIFY2(files[i].startsWith(logFolder(home.path()) + "/") && files.count(files[i]) == 1,
                 qPrintable(files[i]));
        QCOMPARE(mark(i), movedNote(typed, files[i], othersLater));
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
    for (int i = 0; i < count; ++i)
        QVERIFY(tools[i]->sendSignal(SIGTERM));
    for (int i = 0; i < count; ++i) {
        ToolProcess& tool = *tools[i];
        QVERIFY(tool.waitForEnd());
        QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.process().exitCode(), 0);
        QVERIFY2(tool.lines().filter("message ").isEmpty(), qPrintable(tool.lines().join(" / ")));
        const QStringList errors = toolLines(tool.errors());
        if (i == keeper) {
            QCOMPARE(errors, QStringList());
        } else {
            const QRegularExpression saved("^The log \"" + QRegularExpression::escape(typed) + "\" is saved as \"(" +
                                           QRegularExpression::escape(logFolder(home.path())) + "/[^\"/]+)\"\\.$");
            QCOMPARE(errors.size(), 1);
            const QRegularExpressionMatch match = saved.match(errors.first());
            QVERIFY2(match.hasMatch(), qPrintable(errors.first()));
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

// A tool's save looks at the Location, finds its own last save there, and is
// held before the replace. Meanwhile the file goes (the operator removes it),
// and another tool given the same Location saves its log there, then ends:
// its log is on disk only. The held save, let go, takes out no file but the
// one it looked at: the other tool's log stays whole, and the held tool's
// goes to a fresh name in the log folder.
void LogSharedLocationTest::saveHeldBeforeItsReplaceTakesOutNoOtherLog()
{
    QTemporaryDir home;
    const QString typed = home.path() + "/site 7/feeder.xls";
    QVERIFY(QDir().mkpath(home.path() + "/site 7"));
    SimulatedGateway heldGateway;
    SimulatedGateway otherGateway;
    QVERIFY(heldGateway.start());
    QVERIFY(otherGateway.start());
    fillGateway(heldGateway);
    fillGateway(otherGateway);
    ToolProcess held(home.path(), heldGateway.port());
    ToolProcess other(home.path(), otherGateway.port());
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

QTEST_MAIN(LogSharedLocationTest)
#include "test_log_shared_location.moc"
