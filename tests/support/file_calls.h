#pragma once
// A file system for the saves' replace to run on, as a test sets it: one
// that refuses renameat2's flags (EINVAL or ENOSYS, as network shares, FAT
// and many FUSE file systems do) and, if asked, links (EPERM, as FAT does),
// and gives a file it renames a new time (as FAT through FUSE does),
// and another program that acts between the save's look at its name and the
// replace, or right after the step that takes the file at that name away
// from it (a swap, or a move aside).
//
// Set while no save runs; the saving thread reads it.
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "excel_log/workbook.h"

namespace file_calls {

struct Setting {
    int flagsRefused = 0;  // errno of every renameat2 with flags; 0: none refused
    bool linksRefused = false;
    // A file renamed gets a time 2 s later than its own (FAT keeps times to
    // 2 s), its inode staying; where `watched` is set, only in its folder
    // (the log folder then stands for another file system).
    bool renameSetsTime = false;
    QString watched;  // the save's name, for the steps below
    std::function<void()> beforeReplace;  // once, between the look and the replace
    std::function<void()> afterTakenAway;  // once, right after its file was taken away
};

inline Setting& setting()
{
    static Setting current;
    return current;
}

inline int rename(const char* from, const char* to, unsigned int flags)
{
    Setting& now = setting();
    if (flags != 0 && now.flagsRefused != 0) {
        errno = now.flagsRefused;
        return -1;
    }
    const int result = flags == 0 ? ::rename(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
    const int error = errno;
    if (result == 0 && now.renameSetsTime) {
        const auto folderOf = [](const QByteArray& path) { return path.left(path.lastIndexOf('/') + 1); };
        const QByteArray folder = folderOf(QFile::encodeName(now.watched));
        for (const char* moved : {to, (flags & RENAME_EXCHANGE) != 0 ? from : nullptr}) {
            struct stat status {};
            if (!moved || (!now.watched.isEmpty() && folderOf(moved) != folder) || ::lstat(moved, &status) != 0)
                continue;
            const struct timespec times[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec + 2, status.st_mtim.tv_nsec}};
            ::utimensat(AT_FDCWD, moved, times, AT_SYMLINK_NOFOLLOW);
        }
    }
    const QByteArray watched = QFile::encodeName(now.watched);
    const bool takenAway = (flags & RENAME_EXCHANGE) != 0 ? watched == to : watched == from;
    if (result == 0 && takenAway && now.afterTakenAway)
        std::exchange(now.afterTakenAway, nullptr)();
    errno = error;
    return result;
}

inline int link(const char* from, const char* to)
{
    if (setting().linksRefused) {
        errno = EPERM;
        return -1;
    }
    return ::link(from, to);
}

inline void beforeReplace(const QString& path)
{
    Setting& now = setting();
    if (path == now.watched && now.beforeReplace)
        std::exchange(now.beforeReplace, nullptr)();
}

// Saves run on the file system set, until the end of the scope.
class Scope {
public:
    explicit Scope(Setting wanted)
    {
        setting() = std::move(wanted);
        Workbook::setFileCalls(file_calls::rename, file_calls::link);
        Workbook::setBeforeReplace(file_calls::beforeReplace);
    }
    ~Scope()
    {
        Workbook::setBeforeReplace(nullptr);
        Workbook::setFileCalls(nullptr, nullptr);
        setting() = Setting();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The file systems a replace is tried on, by name.
inline Setting named(const QString& fileSystem)
{
    Setting result;
    if (fileSystem.startsWith(QLatin1String("no swap")))
        result.flagsRefused = fileSystem.contains(QLatin1String("ENOSYS")) ? ENOSYS : EINVAL;
    result.linksRefused = fileSystem.contains(QLatin1String("no links"));
    result.renameSetsTime = fileSystem.contains(QLatin1String("a rename sets the time"));
    return result;
}

inline const char* const kFileSystems[] = {"swaps", "no swap (EINVAL), links", "no swap (ENOSYS), no links",
                                           "no swap (EINVAL), no links, a rename sets the time"};

}  // namespace file_calls
