#pragma once
// Turns a Workbook into the bytes of an Excel 97-2003 file: the BIFF8
// "Workbook" stream inside an OLE2 compound file.
#include <QByteArray>
#include <QString>

#include <functional>

class Workbook;

class Biff8Writer {
public:
    // The whole file; empty, with *error saying why, when it cannot be built.
    static QByteArray fileBytes(const Workbook& workbook, QString* error);
    // Hands the whole file to `use`, in memory the writer keeps until `use`
    // returns (no copy is made); false, with *error saying why, when the file
    // cannot be built.
    static bool withFileBytes(const Workbook& workbook, QString* error,
                              const std::function<void(const QByteArray&)>& use);
    // The BIFF8 workbook stream alone.
    static QByteArray workbookStream(const Workbook& workbook);

    // Where the stream goes, in order, as it is built.
    class StreamSink {
    public:
        virtual ~StreamSink() = default;
        virtual bool write(const char* bytes, qsizetype size) = 0;
        // Writes bytes again at `at`, in what was written already.
        virtual bool rewrite(qsizetype at, const char* bytes, qsizetype size) = 0;
    };

private:
    class StreamBuilder;  // the records, group by group

    // The whole stream into sink; false when the sink failed.
    static bool writeStream(const Workbook& workbook, StreamSink& sink);
};
