#pragma once
// What stands under a path, as far as telling one file from another goes:
// nothing, or a file's device and inode with its size and time of last
// change, and whether it is a regular file. A save that replaces a file by a
// rename leaves another inode; a write into the file in place leaves another
// size or time.
//
// Not everywhere: through FUSE, FAT gives a file the time of a rename, and an
// inode number lasts only while the kernel keeps the file in memory. There a
// save's own file is known by its bytes: the stamp of a file written keeps
// a digest of what was written.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;  // since the epoch
    // Not a folder, FIFO, device or socket.
    bool regular = false;
    // The digest of the file's bytes, where they are known (digestOf); empty
    // where not. Not part of the comparison below.
    QByteArray digest;

    // The stamp of the file a path names, symbolic links followed; nothing
    // there (or nothing that can be looked at) is a stamp that does not exist.
    static FileStamp of(const QString& path);
    // The same without following a symbolic link: the entry itself.
    static FileStamp ofEntry(const QString& path);
    // The stamp of an open file.
    static FileStamp ofOpen(int descriptor);

    static QByteArray digestOf(const QByteArray& bytes);
    // The digest of an open file's bytes, read from its start; empty when
    // they cannot all be read.
    static QByteArray digestOfOpen(int descriptor);

    // The open file `now` stamps holds the very bytes `known` keeps the
    // digest of: same device and size, and the same digest, whatever its
    // inode number and time say. False where `known` keeps no digest.
    static bool sameBytes(const FileStamp& known, const FileStamp& now, int descriptor);

    // Everything but the digest alike.
    friend bool operator==(const FileStamp& a, const FileStamp& b)
    {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modifiedNs == b.modifiedNs && a.regular == b.regular;
    }
};
