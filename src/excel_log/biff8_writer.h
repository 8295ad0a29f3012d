#pragma once
// Turns a Workbook into the bytes of an Excel 97-2003 file: the BIFF8
// "Workbook" stream inside an OLE2 compound file.
#include <QByteArray>
#include <QString>

class Workbook;

class Biff8Writer {
public:
    // The whole file; empty, with *error saying why, when it cannot be built.
    static QByteArray fileBytes(const Workbook& workbook, QString* error);
    // The BIFF8 workbook stream alone.
    static QByteArray workbookStream(const Workbook& workbook);
};
