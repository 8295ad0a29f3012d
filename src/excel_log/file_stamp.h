#pragma once
// What stands under a path, as far as telling one file from another goes:
// nothing, or a file's device and inode with its size and time of last
// change, and whether it is a regular file. A save that replaces a file by a
// rename leaves another inode; a write into the file in place leaves another
// size or time.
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

    // The stamp of the file a path names, symbolic links followed; nothing
    // there (or nothing that can be looked at) is a stamp that does not exist.
    static FileStamp of(const QString& path);
    // The same without following a symbolic link: the entry itself.
    static FileStamp ofEntry(const QString& path);
    // The stamp of an open file.
    static FileStamp ofOpen(int descriptor);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
