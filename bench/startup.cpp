// bench_startup [rounds]: start to first window shown, of the tool beside a
// Qt hello-world built the same way (bench/startup/: the same compiler flags,
// the same Qt, the same first-window probe). The two programs are started in
// turns, `rounds` (default 20) times each after one untimed start of each;
// a start is timed from just before the program is spawned to the moment its
// first window has been exposed and painted.
#include <QByteArray>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>

#include "bench_support.h"

extern char** environ;

namespace {

QByteArray program_beside_me(const char* name)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return name;
    QByteArray path(self, length);
    return path.left(path.lastIndexOf('/') + 1) + name;
}

// Seconds from spawn to the first window shown; negative on failure.
double start_once(const QByteArray& program)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return -1;
    qputenv("BENCH_SHOWN_FD", QByteArray::number(pipe_ends[1]));
    char* const args[] = {const_cast<char*>(program.constData()), nullptr};
    // What the programs print is not wanted here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double start = bench::monotonic_seconds();
    const int failed = posix_spawn(&pid, program.constData(), &quiet, nullptr, args, environ);
    close(pipe_ends[1]);
    posix_spawn_file_actions_destroy(&quiet);
    double shown = -1;
    if (!failed && read(pipe_ends[0], &shown, sizeof shown) != ssize_t(sizeof shown))
        shown = -1;
    close(pipe_ends[0]);
    if (!failed) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return shown < 0 ? -1 : shown - start;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir home;
    bench::prepare_environment(home.path().toLocal8Bit());
    const QByteArray tool = program_beside_me("bench_startup_tool");
    const QByteArray hello = program_beside_me("bench_startup_hello");
    if (start_once(tool) < 0 || start_once(hello) < 0) {
        std::fprintf(stderr, "%s or %s did not show a window\n", tool.constData(), hello.constData());
        return 1;
    }
    bench::Samples tool_seconds, hello_seconds;
    for (int round = 0; round < rounds; ++round) {
        tool_seconds.add(start_once(tool));
        hello_seconds.add(start_once(hello));
    }
    std::printf("platform %s\n", qgetenv("QT_QPA_PLATFORM").constData());
    bench::print_pair("start to first window shown", "ms", 1e3, "tool", tool_seconds, "Qt hello-world",
                      hello_seconds);
    return tool_seconds.min() < 0 || hello_seconds.min() < 0 ? 1 : 0;
}
