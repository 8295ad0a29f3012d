// bench_log_workbook [rows]: the cost of the log's workbook: `rows` (default
// 65000) rows of two text columns, a parameter's name and its value text as
// the log writes them, put into a workbook and saved as .xls. Beside it, in the
// same run, two peers write the same rows: a CSV file through QFile (the floor
// of writing these bytes at all) and Debian's python3-xlwt (another .xls
// writer), when /usr/bin/python3 has it.
//
// Each writer runs in a child process of its own, so the peak resident memory
// printed is that writer's alone.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "excel_log/workbook.h"

namespace {

const char* const kNames[] = {"Volts1", "Volts2", "Volts3", "Current1", "Current2", "Current3",
                              "Frequency", "Total KW", "Total PF", "No. Of Interrupts"};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);

QString name_of(int row)
{
    return QString::fromLatin1(kNames[row % kNameCount]);
}

QString value_of(int row)
{
    return QStringLiteral("%1.%2").arg(230 + row % 17).arg(row % 1000);
}

bool write_workbook(const QString& path, int rows)
{
    Workbook workbook;
    Worksheet* sheet = workbook.worksheet(1);
    for (int row = 1; row <= rows; ++row) {
        sheet->setText(row, 1, name_of(row));
        sheet->setText(row, 2, value_of(row));
    }
    return workbook.saveAs(path);
}

bool write_csv(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int row = 1; row <= rows; ++row)
        file.write((name_of(row) + QLatin1Char(',') + value_of(row) + QLatin1Char('\n')).toUtf8());
    return file.flush();
}

// The same rows through xlwt; the script builds the same texts.
const char kXlwtScript[] = R"(
import sys, xlwt
names = ["Volts1", "Volts2", "Volts3", "Current1", "Current2", "Current3",
         "Frequency", "Total KW", "Total PF", "No. Of Interrupts"]
path, rows = sys.argv[1], int(sys.argv[2])
book = xlwt.Workbook()
sheet = book.add_sheet("Sheet1")
for row in range(1, rows + 1):
    sheet.write(row - 1, 0, names[row % 10])
    sheet.write(row - 1, 1, "%d.%d" % (230 + row % 17, row % 1000))
book.save(path)
)";

struct Measure {
    bool ok = false;
    double seconds = 0;
    long peakKib = 0;
};

// Runs work in a child process; its exit status, wall time and peak memory.
Measure in_child(const std::function<int()>& work)
{
    QElapsedTimer wall;
    // Nothing buffered may be printed twice, by the child as well.
    std::fflush(nullptr);
    wall.start();
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        const int status = work();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return {};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, wall.nsecsElapsed() / 1e9, usage.ru_maxrss};
}

void print(const char* what, const Measure& m, const QString& path)
{
    if (!m.ok) {
        std::printf("%-26s failed or not available\n", what);
        return;
    }
    std::printf("%-26s %8.3f s  %8ld KiB peak  %9lld bytes\n", what, m.seconds, m.peakKib,
                QFileInfo(path).size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 65000;
    if (rows < 1 || rows > Worksheet::kMaxRows) {
        std::fprintf(stderr, "rows: 1 to %d\n", Worksheet::kMaxRows);
        return 2;
    }
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("log.xls"));
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString peer = dir.filePath(QStringLiteral("xlwt.xls"));

    std::printf("%d rows of two text columns, written and saved\n", rows);
    const Measure ours = in_child([&] { return write_workbook(xls, rows) ? 0 : 1; });
    print("log workbook (.xls)", ours, xls);
    const Measure flat = in_child([&] { return write_csv(csv, rows) ? 0 : 1; });
    print("QFile CSV", flat, csv);
    const QByteArray rowsText = QByteArray::number(rows);
    const QByteArray peerPath = QFile::encodeName(peer);
    const Measure xlwt = in_child([&] {
        execl("/usr/bin/python3", "python3", "-c", kXlwtScript, peerPath.constData(), rowsText.constData(),
              static_cast<char*>(nullptr));
        return 127;
    });
    print("python3-xlwt (.xls)", xlwt, peer);

    if (ours.ok && xlwt.ok)
        std::printf("time ratio log/xlwt: %.2f   memory ratio log/xlwt: %.2f\n", ours.seconds / xlwt.seconds,
                    double(ours.peakKib) / double(xlwt.peakKib));
    if (ours.ok && flat.ok)
        std::printf("time ratio log/CSV:  %.2f\n", ours.seconds / flat.seconds);
    return ours.ok ? 0 : 1;
}
