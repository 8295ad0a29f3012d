#pragma once
// Turns a Workbook into the bytes of an Excel 97-2003 file: the BIFF8
// "Workbook" stream inside an OLE2 compound file.
#include <QByteArray>
#include <QString>

class QIODevice;
class Workbook;

class Biff8Writer {
public:
    // The whole file in memory.
    static QByteArray fileBytes(const Workbook& workbook, QString* error = nullptr);
    // Writes the whole file to `device` and returns the bytes it took, which
    // is the file's *size when the device took all.
    static qint64 writeFile(const Workbook& workbook, QIODevice& device, qint64* size);
    // The BIFF8 workbook stream alone.
    static QByteArray workbookStream(const Workbook& workbook);
};
