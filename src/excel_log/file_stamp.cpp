#include "excel_log/file_stamp.h"

#include <QFile>
#include <QHashFunctions>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A digest of the bytes, block after block, by Qt's hash under two seeds:
// other bytes of the same size give the same digest only by a vanishing
// chance, and it costs little more than a read of the bytes in memory. Only
// compared within the process (the hash may differ from one run to another).
constexpr qsizetype kDigestBlock = 64 * 1024;

class Digest {
public:
    void add(const char* block, qsizetype size)
    {
        first_ = qHashBits(block, size_t(size), first_);
        second_ = qHashBits(block, size_t(size), second_);
    }
    QByteArray result() const
    {
        QByteArray bytes(2 * sizeof(size_t), Qt::Uninitialized);
        std::memcpy(bytes.data(), &first_, sizeof first_);
        std::memcpy(bytes.data() + sizeof first_, &second_, sizeof second_);
        return bytes;
    }

private:
    size_t first_ = size_t(0x9E3779B97F4A7C15ull);
    size_t second_ = size_t(0xC2B2AE3D27D4EB4Full);
};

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
    Digest digest;
    for (qsizetype at = 0; at < bytes.size(); at += kDigestBlock)
        digest.add(bytes.constData() + at, std::min(kDigestBlock, bytes.size() - at));
    return digest.result();
}

QByteArray FileStamp::digestOfOpen(int descriptor)
{
    Digest digest;
    std::vector<char> block(kDigestBlock);
    off_t at = 0;
    for (;;) {
        // Whole blocks, as digestOf takes them, however the reads come.
        qsizetype filled = 0;
        while (filled < kDigestBlock) {
            const ssize_t got = ::pread(descriptor, block.data() + filled, size_t(kDigestBlock - filled), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return QByteArray();
            if (got == 0)
                break;
            filled += got;
            at += got;
        }
        if (filled > 0)
            digest.add(block.data(), filled);
        if (filled < kDigestBlock)
            return digest.result();
    }
}

bool FileStamp::sameBytes(const FileStamp& known, const FileStamp& now, int descriptor)
{
    if (known.digest.isEmpty() || !known.exists || !now.exists || !now.regular || known.device != now.device ||
        known.size != now.size)
        return false;
    return digestOfOpen(descriptor) == known.digest;
}
