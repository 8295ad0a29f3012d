#include "excel_log/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {
FileStamp stampOf(const struct stat& status)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.regular = S_ISREG(status.st_mode);
    return stamp;
}
}  // namespace

FileStamp FileStamp::of(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

FileStamp FileStamp::ofEntry(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

FileStamp FileStamp::ofOpen(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return {};
    return stampOf(status);
}
