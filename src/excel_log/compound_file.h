#pragma once
// An OLE2 compound file that holds one stream, the container of an Excel
// 97-2003 file. It is laid out as the log's files always were: 512-byte
// sectors, the stream in the mini stream below 4096 bytes and right after the
// header from 4096 bytes on, then the directory (the root and the stream),
// then the allocation table, listed in the header and, past its 109 places,
// in extension sectors at the end.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace compound_file {

// Writes the file to `device` in a few large writes, the stream's bytes from
// `stream` itself. Returns the bytes the device took; the file is whole when
// that is file_size(stream.size()).
qint64 write(QIODevice& device, const QString& stream_name, const QByteArray& stream);
qint64 file_size(qsizetype stream_size);
// The whole file in memory.
QByteArray bytes(const QString& stream_name, const QByteArray& stream);

}  // namespace compound_file
