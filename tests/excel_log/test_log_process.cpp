// The tool in a process of its own, against the simulated gateway: killed
// after a periodic save, its log on disk holds every row up to that save;
// killed before any save, it leaves a workbook that opens; under a file-size
// limit a save fails with a report and the tool lives on.
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

#include "log_fixture.h"
#include "support/simulated_gateway.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kRowsPerCycle = 5 + 69;  // a cycle header and the base family's values

// The tool process (tarvex_logging_tool), driven line by line.
class ToolProcess {
public:
    ToolProcess(const QString& home, quint16 gatewayPort)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(environment);
        // The tool starts as the system starts it: SIGXFSZ ends a process
        // unless the tool itself says otherwise.
        process_.setChildProcessModifier([] { ::signal(SIGXFSZ, SIG_DFL); });
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarvex_logging_tool"),
                       {QStringLiteral("40"), QString::number(gatewayPort)});
    }
    ~ToolProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    QProcess& process() { return process_; }

    // Sends a command; the answer is the next line that starts with `answer`.
    QString ask(const QByteArray& command, const QString& answer)
    {
        process_.write(command + '\n');
        return nextLine(answer);
    }
    QString nextLine(const QString& start)
    {
        for (;;) {
            while (read_ < lines_.size())
                if (lines_[read_++].startsWith(start))
                    return lines_[read_ - 1];
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kWaitMs))
                return QString();
            while (process_.canReadLine())
                lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
        }
    }
    int rows() { return ask("rows", QStringLiteral("rows ")).section(QLatin1Char(' '), 1).toInt(); }
    // Every line the tool wrote so far.
    const QStringList& lines() const { return lines_; }

    // The limit on the size of a file the tool writes, set from outside.
    bool limitFileSize(rlim_t bytes)
    {
        rlimit limit{};
        if (prlimit(pid_t(process_.processId()), RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = bytes;
        return prlimit(pid_t(process_.processId()), RLIMIT_FSIZE, &limit, nullptr) == 0;
    }

private:
    QProcess process_;
    QStringList lines_;
    qsizetype read_ = 0;
};

// A distinct float in every register pair of the base family's list: Volts1,
// pair 0, reads 1.25.
void fillGateway(SimulatedGateway& gateway)
{
    for (quint16 offset = 0; offset < 0x0100; offset += 2)
        gateway.setInputFloat(offset, float(offset / 2 + 1) + 0.25f);
}

QStringList logFolderEntries(const QString& home)
{
    return QDir(home + QStringLiteral("/TARVEX_LOG_FILES"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace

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
