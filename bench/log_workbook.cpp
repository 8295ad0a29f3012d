// bench_log_workbook [rows] [rounds]: the cost of the log's workbook: `rows`
// (default 65000) rows as the log writes them, a parameter's name as text and
// its value as a number, put into a workbook and saved as .xls (as every save
// is: written beside the file, flushed to disk, renamed over it). Beside it, in
// the same run, two peers write the same rows: a CSV file through QFile (the
// floor of writing these bytes at all) and Debian's python3-xlwt (another .xls
// writer), when /usr/bin/python3 has it.
//
// Each writer runs in a child process of its own, so the peak resident memory
// printed is that writer's alone; the three take turns, `rounds` (default 5)
// times each, and the times printed are the best and the median.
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

#include "bench_support.h"
#include "excel_log/workbook.h"

namespace {

const char* const kNames[] = {"Volts1", "Volts2", "Volts3", "Current1", "Current2", "Current3",
                              "Frequency", "Total KW", "Total PF", "No. Of Interrupts"};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);

QString name_of(int row)
{
    return QString::fromLatin1(kNames[row % kNameCount]);
}

double value_of(int row)
{
    return 230 + row % 17 + row % 1000 / 1000.0;
}

bool write_workbook(const QString& path, int rows)
{
    Workbook workbook;
    Worksheet* sheet = workbook.worksheet(1);
    for (int row = 1; row <= rows; ++row) {
        sheet->setText(row, 1, name_of(row));
        sheet->setNumber(row, 2, value_of(row));
    }
    return workbook.saveAs(path);
}

bool write_csv(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int row = 1; row <= rows; ++row)
        file.write(name_of(row).toUtf8() + ',' + QByteArray::number(value_of(row), 'g', 15) + '\n');
    return file.flush();
}

// The same rows through xlwt; the script makes the same names and numbers.
const char kXlwtScript[] = R"(
import sys, xlwt
names = ["Volts1", "Volts2", "Volts3", "Current1", "Current2", "Current3",
         "Frequency", "Total KW", "Total PF", "No. Of Interrupts"]
path, rows = sys.argv[1], int(sys.argv[2])
book = xlwt.Workbook()
sheet = book.add_sheet("Sheet1")
for row in range(1, rows + 1):
    sheet.write(row - 1, 0, names[row % 10])
    sheet.write(row - 1, 1, 230 + row % 17 + row % 1000 / 1000.0)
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

void print(const char* what, const bench::Samples& seconds, const bench::Samples& peak, const QString& path)
{
    std::printf("%-22s %8.3f / %8.3f s  %8.0f KiB peak (median)  %9lld bytes\n", what, seconds.min(),
                seconds.median(), peak.median(), QFileInfo(path).size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 65000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (rows < 1 || rows > Worksheet::kMaxRows) {
        std::fprintf(stderr, "rows: 1 to %d\n", Worksheet::kMaxRows);
        return 2;
    }
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("log.xls"));
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const QString peer = dir.filePath(QStringLiteral("xlwt.xls"));
    const QByteArray rowsText = QByteArray::number(rows);
    const QByteArray peerPath = QFile::encodeName(peer);

    // The three writers in turns, round after round.
    bench::Samples seconds[3], peak[3];
    bool xlwt_ok = true;
    for (int round = 0; round < rounds; ++round) {
        const Measure ours = in_child([&] { return write_workbook(xls, rows) ? 0 : 1; });
        const Measure flat = in_child([&] { return write_csv(csv, rows) ? 0 : 1; });
        const Measure xlwt = !xlwt_ok ? Measure{} : in_child([&] {
            execl("/usr/bin/python3", "python3", "-c", kXlwtScript, peerPath.constData(), rowsText.constData(),
                  static_cast<char*>(nullptr));
            return 127;
        });
        if (!ours.ok || !flat.ok) {
            std::fprintf(stderr, "a writer failed\n");
            return 1;
        }
        xlwt_ok = xlwt_ok && xlwt.ok;
        int i = 0;
        for (const Measure& m : {ours, flat, xlwt}) {
            seconds[i].add(m.seconds);
            peak[i].add(double(m.peakKib));
            ++i;
        }
    }

    std::printf("%d rows of a name and a number, written and saved; each writer in a process of its own\n", rows);
    print("log workbook (.xls)", seconds[0], peak[0], xls);
    print("QFile CSV", seconds[1], peak[1], csv);
    if (xlwt_ok)
        print("python3-xlwt (.xls)", seconds[2], peak[2], peer);
    else
        std::printf("%-22s not available\n", "python3-xlwt (.xls)");
    std::printf("time, log / CSV:  %.2fx best, %.2fx median\n", seconds[0].min() / seconds[1].min(),
                seconds[0].median() / seconds[1].median());
    if (xlwt_ok) {
        std::printf("speed, log over xlwt: %.1fx best, %.1fx median\n", seconds[2].min() / seconds[0].min(),
                    seconds[2].median() / seconds[0].median());
        std::printf("peak memory, log / xlwt: %.2f (medians)\n", peak[0].median() / peak[2].median());
    }
    return 0;
}
