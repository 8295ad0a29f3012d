#include "excel_log/file_stamp.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr QCryptographicHash::Algorithm kDigest = QCryptographicHash::Sha256;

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

QByteArray FileStamp::digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, kDigest);
}

QByteArray FileStamp::digestOfOpen(int descriptor)
{
    QCryptographicHash hash(kDigest);
    char block[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(descriptor, block, sizeof block, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return hash.result();
        hash.addData(QByteArrayView(block, got));
        at += got;
    }
}

bool FileStamp::sameBytes(const FileStamp& known, const FileStamp& now, int descriptor)
{
    if (known.digest.isEmpty() || !known.exists || !now.exists || !now.regular || known.device != now.device ||
        known.size != now.size)
        return false;
    return digestOfOpen(descriptor) == known.digest;
}
