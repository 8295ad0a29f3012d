#pragma once
// The tool in a process of its own (tarvex_logging_tool) against the simulated
// gateway, driven line by line through its standard input; what the tests of
// such a process share.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTime>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "excel_log/saved_workbook.h"
#include "support/simulated_gateway.h"

namespace tool_process {

constexpr int kWaitMs = 30000;
constexpr int kRowsPerCycle = 5 + 69;  // a cycle header and the base family's values

struct Options {
    // The umask the tool starts with; unset: the test program's own.
    std::optional<mode_t> umask;
    // Message boxes shown as the tool shows them (and reported as "box
    // <text>" once shown), not only written out.
    bool realBoxes = false;
    // Set: the tool runs on this X display (QT_QPA_PLATFORM=xcb); empty: offscreen.
    QString display;
    // The tool starts with SIGHUP ignored, as nohup starts a program.
    bool hangUpIgnored = false;
    // Set: the tool says "holding <point>" there and waits for a line (see
    // logging_tool_main.cpp): "application", "window" or "exit".
    QString holdAt;
    // The meter the tool is started on (its code).
    int meterCode = 40;
    // Set: the file system its saves run on, by file_calls::named's names.
    QString fileSystem;
};

class ToolProcess {
public:
    ToolProcess(const QString& home, quint16 gatewayPort, const Options& options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        if (options.display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), options.display);
        }
        process_.setProcessEnvironment(environment);
        // The tool starts as the system starts it: SIGXFSZ ends a process
        // unless the tool itself says otherwise, and so do the signals that
        // end a session.
        const std::optional<mode_t> mask = options.umask;
        const bool hangUpIgnored = options.hangUpIgnored;
        process_.setChildProcessModifier([mask, hangUpIgnored] {
            // Whatever this test program was started with.
            for (const int number : {SIGXFSZ, SIGTERM, SIGINT})
                ::signal(number, SIG_DFL);
            ::signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);
            if (mask)
                ::umask(*mask);
        });
        QStringList arguments{QString::number(options.meterCode), QString::number(gatewayPort)};
        if (options.realBoxes)
            arguments.append(QStringLiteral("boxes"));
        if (!options.holdAt.isEmpty())
            arguments.append(QStringLiteral("hold=") + options.holdAt);
        if (!options.fileSystem.isEmpty())
            arguments.append(QStringLiteral("files=") + options.fileSystem);
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarvex_logging_tool"), arguments);
    }
    ~ToolProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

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
            // Lines that came while the test waited on another process wait
            // in the buffer, with no readyRead to come for them.
            readLines();
            while (read_ < lines_.size())
                if (lines_[read_++].startsWith(start))
                    return lines_[read_ - 1];
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kWaitMs))
                return QString();
        }
    }
    int rows() { return ask("rows", QStringLiteral("rows ")).section(QLatin1Char(' '), 1).toInt(); }
    // Every line the tool wrote so far.
    const QStringList& lines() const { return lines_; }
    // Waits for the process to end; what it wrote on standard error.
    bool waitForEnd()
    {
        const bool ended = process_.waitForFinished(kWaitMs);
        readLines();
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return ended;
    }
    const QString& errors() const { return errors_; }

    // The limit on the size of a file the tool writes, set from outside.
    bool limitFileSize(rlim_t bytes)
    {
        rlimit limit{};
        if (prlimit(pid_t(process_.processId()), RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = bytes;
        return prlimit(pid_t(process_.processId()), RLIMIT_FSIZE, &limit, nullptr) == 0;
    }
    bool sendSignal(int number) { return ::kill(pid_t(process_.processId()), number) == 0; }

private:
    void readLines()
    {
        while (process_.canReadLine())
            lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
    }

    QProcess process_;
    QStringList lines_;
    qsizetype read_ = 0;
    QString errors_;
};

// A distinct float in every register pair of the base family's list: Volts1,
// pair 0, reads 1.25.
inline void fillGateway(SimulatedGateway& gateway)
{
    for (quint16 offset = 0; offset < 0x0100; offset += 2)
        gateway.setInputFloat(offset, float(offset / 2 + 1) + 0.25f);
}

inline QString logFolder(const QString& home)
{
    return home + QStringLiteral("/TARVEX_LOG_FILES");
}

inline QStringList logFolderEntries(const QString& home)
{
    return QDir(logFolder(home)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// What the tool wrote on standard error, a line each, without what Qt's
// offscreen platform says of itself.
inline QStringList toolLines(const QString& errors)
{
    QStringList lines;
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("QStandardPaths: ")) &&
            !line.startsWith(QLatin1String("This plugin does not support ")))
            lines.append(line);
    return lines;
}

// The log as the tool leaves it at an end: the start block, then cycles of a
// header and the meter's values (`rowsPerCycle` rows in all), the last one
// perhaps cut short, and at least `rowsLogged` rows before the five end rows
// of the close (whose first and last are empty).
inline void expectEveryRowAndTheEndBlock(const QString& path, int rowsLogged, int rowsPerCycle = kRowsPerCycle)
{
    SavedWorkbook file(path);
    QVERIFY(file.isOpen());
    const int stopTime = file.rowCount();
    QVERIFY2(stopTime - 4 >= rowsLogged, qPrintable(QStringLiteral("%1 rows saved of %2").arg(stopTime).arg(rowsLogged)));
    QCOMPARE(file.text(2, 1), QString("Connection Established Timing"));
    QCOMPARE(file.row(stopTime - 3), QStringList(5));
    QCOMPARE(file.text(stopTime - 2, 1), QString("Connection Termination Timing"));
    QCOMPARE(file.text(stopTime - 1, 1), QString("Stop Date:"));
    QVERIFY(QDate::fromString(file.text(stopTime - 1, 2), Qt::ISODate).isValid());
    QCOMPARE(file.text(stopTime, 1), QString("Stop Time:"));
    QVERIFY(QTime::fromString(file.text(stopTime, 2), Qt::ISODate).isValid());

    const int lastValue = stopTime - 4;
    for (int header = 5; header <= lastValue; header += rowsPerCycle) {
        QCOMPARE(file.text(header, 4), QString("Ip address:"));
        QCOMPARE(file.text(header + 1, 2), QString::number((header - 5) / rowsPerCycle + 1));
        for (int row = header + 5; row < header + rowsPerCycle && row <= lastValue; ++row) {
            bool number = false;
            file.text(row, 2).toDouble(&number);
            QVERIFY2(!file.text(row, 1).isEmpty() && number,
                     qPrintable(QStringLiteral("row %1: ").arg(row) + file.row(row).join('|')));
        }
    }
}
}  // namespace tool_process
