// The log's workbook: what it holds and what a saved file shows to a reader
// that shares no code with the writer (freexl), and how saving fails.
#include "support/file_calls.h"
#include "support/file_size_limit.h"
#include "excel_log/biff8_writer.h"
#include "excel_log/log_saver.h"
#include "excel_log/workbook.h"
#include "platform/file_size_signal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <malloc.h>
#include <functional>
#include <map>
#include <new>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
// A saved file as freexl reads it; rows and columns count from 0 there.
class XlsFile {
public:
    explicit XlsFile(const QString& path)
    {
        status_ = freexl_open(QFile::encodeName(path).constData(), &handle_);
    }
    ~XlsFile()
    {
        if (handle_)
            freexl_close(handle_);
    }
    XlsFile(const XlsFile&) = delete;
    XlsFile& operator=(const XlsFile&) = delete;

    int status() const { return status_; }
    unsigned info(unsigned short what) const
    {
        unsigned value = 0;
        freexl_get_info(handle_, what, &value);
        return value;
    }
    QString sheetName(int index) const
    {
        const char* name = nullptr;
        freexl_get_worksheet_name(handle_, quint16(index), &name);
        return name ? QString::fromUtf8(name) : QString();
    }
    bool select(int index) { return freexl_select_active_worksheet(handle_, quint16(index)) == FREEXL_OK; }
    unsigned rows() const
    {
        unsigned rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle_, &rows, &columns);
        return rows;
    }
    unsigned short columns() const
    {
        unsigned rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle_, &rows, &columns);
        return columns;
    }
    FreeXL_CellValue cell(unsigned row, unsigned short column) const
    {
        FreeXL_CellValue value{};
        value.type = 0;
        freexl_get_cell_value(handle_, row, column, &value);
        return value;
    }
    // The text of a text, date or time cell; "<none>" for any other cell.
    QString text(unsigned row, unsigned short column) const
    {
        const FreeXL_CellValue value = cell(row, column);
        switch (value.type) {
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return QString::fromUtf8(value.value.text_value);
        default:
            return QStringLiteral("<none>");
        }
    }

private:
    const void* handle_ = nullptr;
    int status_ = FREEXL_NULL_HANDLE;
};

// The records of a saved file's workbook stream, through libgsf's compound
// file reader: for what freexl does not report (fonts, formats, layout).
struct Record {
    quint16 type;
    QByteArray data;
};

// Reads a little-endian 16-bit value that starts at byte at, so the caller must leave at + 1
// inside data; the bytes 0x34 0x12 give 0x1234.
quint16 u16At(const QByteArray& data, int at)
{
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}

// Splits the Workbook stream of the file's compound container into records, each a 4-byte header
// (type, then body length, both 16-bit little-endian) followed by the body. An unreadable file, a
// missing stream or a failed read gives an empty list.
QList<Record> workbookRecords(const QString& path)
{
    // libgsf is set up once per process, on the first call: a static local's initializer runs only
    // once, even when calls come from several threads.
    static const bool gsfReady = [] {
        gsf_init();
        return true;
    }();
    // The flag exists only to run the set-up; this marks it as unused on purpose.
    Q_UNUSED(gsfReady)
    QList<Record> records;
    GError* error = nullptr;
    // A file that cannot be opened yields no input, and then no records; the error is cleared so
    // that it is not leaked.
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input) {
        g_clear_error(&error);
        return records;
    }
    // The stream is looked up only if the file parsed as a compound container; a plain file, or
    // one with no Workbook stream, goes straight to releasing what was made.
    GsfInfile* container = gsf_infile_msole_new(input, &error);
    GsfInput* stream = container ? gsf_infile_child_by_name(container, "Workbook") : nullptr;
    if (stream) {
        const gsf_off_t size = gsf_input_size(stream);
        // Room for the whole stream. It is left uninitialised because the read below either fills
        // every byte or the buffer is not parsed.
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        // One read of the whole stream; a failed read leaves the record list empty.
        if (gsf_input_read(stream, size_t(size), reinterpret_cast<guint8*>(bytes.data()))) {
            // Stops once fewer than 4 bytes remain, since a header needs 4. A 10-byte stream
            // holding one record of length 6 yields that one record and ends with at at 10.
            for (int at = 0; at + 4 <= bytes.size();) {
                const quint16 length = u16At(bytes, at + 2);
                // mid returns fewer than length bytes when the stream ends early, so a cut-off
                // record keeps what there is of it.
                records.append({u16At(bytes, at), bytes.mid(at + 4, length)});
                at += 4 + length;
            }
        }
        // Objects are released in the reverse order they were made. error is cleared whatever
        // happened, since opening the container may have set it.
        g_object_unref(stream);
    }
    if (container)
        g_object_unref(container);
    g_object_unref(input);
    g_clear_error(&error);
    return records;
}

// How the cells of the first worksheet of a saved file are formatted.
struct CellFormat {
    int weight = 0;
    int twips = 0;  // font height
    QString numberFormat;
};

// Maps each cell of the first worksheet, keyed by its 0-based (row, column), to its font weight,
// font height and number format. It first gathers the fonts, formats and cell formats that come
// before the sheets, then resolves each cell record's format index through them. A cell that has
// no record gets no entry.
std::map<std::pair<int, int>, CellFormat> firstSheetFormats(const QString& path)
{
    // Kept in the order they appear, because cell formats refer to fonts by position.
    QList<QPair<int, int>> fonts;  // weight, height
    // Also kept by position: the format index in each cell record points into this list.
    QList<QPair<int, int>> xfs;  // font, format
    // Keyed by each format's own number, which the cell formats use. A number that has no record
    // here reads back as an empty string.
    QMap<int, QString> formats;
    std::map<std::pair<int, int>, CellFormat> cells;
    // Goes up by one at each record of type 0x0809. The code takes the cells met while the count
    // is 2 as those of the first worksheet.
    int substream = 0;
    for (const Record& record : workbookRecords(path)) {
        switch (record.type) {
        case 0x0809:
            ++substream;
            break;
        case 0x0031:
            // The weight is at body offset 6 and the height at offset 0; they are stored as
            // (weight, height) to match the list's order.
            fonts.append({u16At(record.data, 6), u16At(record.data, 0)});
            // The blank entry shifts every later font up by one, so that each one sits at the
            // index the cell formats use; the fifth font read lands at index 5.
            if (fonts.size() == 4)
                fonts.append({0, 0});  // the file has no font 4
            break;
        case 0x041E: {
            // The format's number is at offset 0 and its length at offset 2. The text is read as
            // one-byte characters from offset 5, passing over the byte at offset 4.
            const int length = u16At(record.data, 2);
            formats[u16At(record.data, 0)] = QString::fromLatin1(record.data.mid(5, length));
            break;
        }
        case 0x00E0:
            // Each entry holds the font index from offset 0 and the format number from offset 2,
            // appended in file order.
            xfs.append({u16At(record.data, 0), u16At(record.data, 2)});
            break;
        case 0x00FD:
        case 0x0203:
        case 0x0201:
            // Row at offset 0, column at 2, cell-format index at 4. Cell records of later sheets
            // come after a further 0x0809 record and are passed over.
            if (substream == 2) {
                // value() returns a (0, 0) pair for an index out of range, and formats.value
                // returns an empty string. So a cell whose format cannot be resolved gets zeros
                // and no format text instead of failing.
                const auto& xf = xfs.value(u16At(record.data, 4));
                const auto& font = fonts.value(xf.first);
                // A later record for the same cell overwrites the earlier one.
                cells[{u16At(record.data, 0), u16At(record.data, 2)}] =
                    CellFormat{font.first, font.second, formats.value(xf.second)};
            }
            break;
        }
    }
    return cells;
}

// Hidden entries are included, so names starting with a dot, such as drafts and set-aside files,
// show up. The list is sorted by name, and "." and ".." are left out, so an empty folder gives an
// empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that cannot be opened reads as empty, just like an empty file.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What another program does between a save's look at its target and the
// replace, once, on the saving thread.
std::function<void()> inTheWindow;

// Installed as the workbook's before-replace hook; the path it receives is not used. std::exchange
// clears inTheWindow before calling it, so the action runs at most once each time it is set, even
// if the hook fires again.
void runInTheWindow(const QString&)
{
    if (inTheWindow)
        std::exchange(inTheWindow, nullptr)();
}

// Something that is not a regular file at path: a FIFO, or a device node
// like /dev/null (false where this process may not make one).
bool makeSpecialFile(const QString& kind, const QString& path)
{
    // Both kinds are made with mode 0666, which the umask may narrow. Any kind other than "FIFO"
    // makes the character device node.
    const QByteArray name = QFile::encodeName(path);
    if (kind == "FIFO")
        return ::mkfifo(name.constData(), 0666) == 0;
    return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

bool isSpecialFile(const QString& path)
{
    // lstat judges a link at path as the link itself, not by what it points to. The result is true
    // only for a FIFO or a character device.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

// A text of the given length, distinct for each number while the length
// leaves room for the number and a colon.
QString sampleText(int number, int length, bool wide)
{
    // The "number:" prefix is what keeps texts of different numbers apart. sampleText(12, 6,
    // false) is "12:" followed by three 'm' (the letter 12 after 'a'). With wide set, the filler
    // is the character the tests use for two-byte texts.
    QString text = QString::number(number) + QLatin1Char(':');
    const QChar filler = wide ? QChar(0x03A9) : QChar(u'a' + number % 26);
    while (text.size() < length)
        text.append(filler);
    // left() also cuts into the prefix when length is shorter than it; sampleText(12345, 3, false)
    // is "123", which no longer tells numbers apart.
    return text.left(length);
}

// The cells of a worksheet as they should read back: a text or a number.
using ExpectedCells = std::map<std::pair<int, int>, QVariant>;

// Returns the saved file's bytes, or an empty array when the save fails, so callers check for
// emptiness before comparing.
QByteArray savedBytes(Workbook& workbook, const QString& path)
{
    if (!workbook.saveAs(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Worksheets and cells are numbered from 1 here, while XlsFile reads them
// back from 0.
class WorkbookTest : public QObject {
    Q_OBJECT

private slots:
    void newWorkbookHasOneSheet();
    void cellOutsideTheSheetIsRefused();
    void valueKinds_data();
    void valueKinds();
    void emptyTextEmptiesTheCell();
    void textWrittenAgainReadsAsWritten();
    void fontsAndFormatsReachTheFile();
    void fontsAsXlrdReadsThem();
    void severalWorksheets();
    void fullWorksheet();
    void sharedStringsOverRecordBoundaries_data();
    void sharedStringsOverRecordBoundaries();
    void manyDistinctTexts();
    void copyAndWorkbookGoOnApart_data();
    void copyAndWorkbookGoOnApart();
    void savingAgainReplacesTheFile();
    void failedSaveLeavesNoTrace_data();
    void failedSaveLeavesNoTrace();
    void failedWriteKeepsTheEarlierFile();
    void memoryRunningOutMidSaveKeepsNothing();
    void newFileNeverReplacesOne();
    void saveReplacesOnlyTheFileExpected_data();
    void saveReplacesOnlyTheFileExpected();
    void savesToOnePathExpectTheOneBefore();
    void replaceTakesOutOnlyTheFileLookedAt_data();
    void replaceTakesOutOnlyTheFileLookedAt();
    void fileOfAnotherProgramNotPutBackIsNamed_data();
    void fileOfAnotherProgramNotPutBackIsNamed();
    void lastSaveStaysWhereTheNameIsTakenWhileItIsAside_data();
    void lastSaveStaysWhereTheNameIsTakenWhileItIsAside();
    void onlyWholeSavesLeftInMidSaveAreTakenBack();
    void onlyARegularFileIsReplaced_data();
    void onlyARegularFileIsReplaced();
    void savedBytesStayAsTheyWere_data();
    void savedBytesStayAsTheyWere();
};

void WorkbookTest::newWorkbookHasOneSheet()
{
    Workbook workbook;
    // A new workbook holds exactly one sheet, number 1; sheet 0, and any number past the count,
    // give a null pointer.
    QCOMPARE(workbook.worksheetCount(), 1);
    QCOMPARE(workbook.worksheet(1)->name(), QStringLiteral("Sheet1"));
    QVERIFY(!workbook.worksheet(0));
    QVERIFY(!workbook.worksheet(2));

    Worksheet* first = workbook.worksheet(1);
    // A new sheet is appended and named from its position, so the second one is Sheet2.
    Worksheet* added = workbook.addWorksheet();
    QCOMPARE(added->name(), QStringLiteral("Sheet2"));
    QCOMPARE(workbook.worksheet(2), added);
    QCOMPARE(workbook.worksheet(1), first);  // earlier sheets stay where they are
}

// Checks the ranges a cell may take, rows 1 to 65536 and columns 1 to 256, and that each setter
// refuses out-of-range input by returning false.
void WorkbookTest::cellOutsideTheSheetIsRefused()
{
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // The largest row and column are accepted and read back, so both bounds are inclusive.
    QVERIFY(sheet.setText(65536, 256, QStringLiteral("last cell")));
    QCOMPARE(sheet.cell(65536, 256).text, QStringLiteral("last cell"));

    // Each of these calls goes one past a bound, or to 0, and is refused whichever setter is used.
    QVERIFY(!sheet.setText(65537, 1, QStringLiteral("x")));
    QVERIFY(!sheet.setText(0, 1, QStringLiteral("x")));
    QVERIFY(!sheet.setNumber(1, 257, 1.0));
    QVERIFY(!sheet.setNumber(1, 0, 1.0));
    QVERIFY(!sheet.setBold(65537, 1));
    QVERIFY(!sheet.setDate(0, 1, QDate(2026, 1, 1)));
    QVERIFY(!sheet.setTime(1, 300, QTime(1, 0)));

    // Values the file cannot hold leave the cell as it was.
    QVERIFY(sheet.setText(2, 2, QStringLiteral("kept")));
    // One character over the text limit; the limit itself is accepted at the end of this test.
    QVERIFY(!sheet.setText(2, 2, QString(Worksheet::kMaxTextLength + 1, QLatin1Char('x'))));
    QVERIFY(!sheet.setNumber(2, 2, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!sheet.setNumber(2, 2, std::numeric_limits<double>::infinity()));
    // The last day of 1899 and an invalid date are refused; valueKinds shows that 1900-02-28 is
    // accepted.
    QVERIFY(!sheet.setDate(2, 2, QDate(1899, 12, 31)));
    QVERIFY(!sheet.setDate(2, 2, QDate()));
    QVERIFY(!sheet.setTime(2, 2, QTime()));
    QVERIFY(!sheet.setFontSize(2, 2, 0));
    QVERIFY(!sheet.setFontSize(2, 2, 410));
    // After all the refused calls the cell still holds its text, plain and at the default 10
    // points. So a refused call changes neither the value nor the font.
    const CellContent kept = sheet.cell(2, 2);
    QCOMPARE(kept.kind, CellKind::Text);
    QCOMPARE(kept.text, QStringLiteral("kept"));
    QCOMPARE(kept.pointSize, 10);

    QVERIFY(sheet.setText(3, 1, QString(Worksheet::kMaxTextLength, QLatin1Char('x'))));
}

// Each row gives the value to write, the cell type freexl should report, and what it should read
// back: a double for numbers, text for the rest, with dates as yyyy-MM-dd and times as hh:mm:ss.
void WorkbookTest::valueKinds_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("readType");
    QTest::addColumn<QVariant>("readValue");

    // Texts go into the shared string table, so freexl reports them as shared-string text.
    QTest::newRow("text") << QVariant(QStringLiteral("Connection Established Timing"))
                          << FREEXL_CELL_SST_TEXT << QVariant(QStringLiteral("Connection Established Timing"));
    QTest::newRow("text with a trailing blank") << QVariant(QStringLiteral("response ")) << FREEXL_CELL_SST_TEXT
                                                << QVariant(QStringLiteral("response "));
    QTest::newRow("one-byte characters above ASCII")
        << QVariant(QStringLiteral("Temperatur 25 °C, µs")) << FREEXL_CELL_SST_TEXT
        << QVariant(QStringLiteral("Temperatur 25 °C, µs"));
    QTest::newRow("two-byte characters") << QVariant(QStringLiteral("Ω → 電力")) << FREEXL_CELL_SST_TEXT
                                         << QVariant(QStringLiteral("Ω → 電力"));
    QTest::newRow("whole number") << QVariant(7.0) << FREEXL_CELL_DOUBLE << QVariant(7.0);
    QTest::newRow("negative fraction") << QVariant(-12.375) << FREEXL_CELL_DOUBLE << QVariant(-12.375);
    QTest::newRow("date") << QVariant(QDate(2026, 12, 13)) << FREEXL_CELL_DATE << QVariant(QStringLiteral("2026-12-13"));
    QTest::newRow("leap day") << QVariant(QDate(2028, 2, 29)) << FREEXL_CELL_DATE << QVariant(QStringLiteral("2028-02-29"));
    QTest::newRow("date before March 1900") << QVariant(QDate(1900, 2, 28)) << FREEXL_CELL_DATE
                                            << QVariant(QStringLiteral("1900-02-28"));
    QTest::newRow("time") << QVariant(QTime(14, 5, 9)) << FREEXL_CELL_TIME << QVariant(QStringLiteral("14:05:09"));
    QTest::newRow("midnight") << QVariant(QTime(0, 0, 0)) << FREEXL_CELL_TIME << QVariant(QStringLiteral("00:00:00"));
    QTest::newRow("time drops milliseconds") << QVariant(QTime(23, 59, 59, 999)) << FREEXL_CELL_TIME
                                             << QVariant(QStringLiteral("23:59:59"));
}

// Writes the value at row 3, column 2, between a text at (1, 1) and one at (4, 3). It checks the
// value in memory and in the saved file, where the same cell is (2, 1).
void WorkbookTest::valueKinds()
{
    QFETCH(QVariant, value);
    QFETCH(int, readType);
    QFETCH(QVariant, readValue);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kinds.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    QVERIFY(sheet.setText(1, 1, QStringLiteral("before")));
    // The setter is chosen by the QVariant's type; a type not handled here fails the row.
    switch (value.typeId()) {
    case QMetaType::QString:
        QVERIFY(sheet.setText(3, 2, value.toString()));
        QCOMPARE(sheet.cell(3, 2).kind, CellKind::Text);
        QCOMPARE(sheet.cell(3, 2).text, value.toString());
        break;
    case QMetaType::Double:
        QVERIFY(sheet.setNumber(3, 2, value.toDouble()));
        QCOMPARE(sheet.cell(3, 2).kind, CellKind::Number);
        QCOMPARE(sheet.cell(3, 2).number, value.toDouble());
        break;
    case QMetaType::QDate:
        QVERIFY(sheet.setDate(3, 2, value.toDate()));
        QCOMPARE(sheet.cell(3, 2).kind, CellKind::Date);
        QCOMPARE(sheet.cell(3, 2).date, value.toDate());
        break;
    case QMetaType::QTime:
        QVERIFY(sheet.setTime(3, 2, value.toTime()));
        QCOMPARE(sheet.cell(3, 2).kind, CellKind::Time);
        // The ISO form carries no milliseconds, so the time in memory is compared with the file's
        // reading to the second only.
        QCOMPARE(sheet.cell(3, 2).time.toString(Qt::ISODate), readValue.toString());
        break;
    default:
        QFAIL("no such value kind");
    }
    QVERIFY(sheet.setText(4, 3, QStringLiteral("after")));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QVERIFY(file.select(0));
    // The sheet's size comes from the outer cells: up to row 4 and column 3.
    QCOMPARE(file.rows(), 4u);
    QCOMPARE(file.columns(), quint16(3));
    const FreeXL_CellValue cell = file.cell(2, 1);
    QCOMPARE(int(cell.type), readType);
    // Numbers are compared as doubles; every other kind is compared as the text freexl gives.
    if (readType == FREEXL_CELL_DOUBLE)
        QCOMPARE(cell.value.double_value, readValue.toDouble());
    else
        QCOMPARE(file.text(2, 1), readValue.toString());
    QCOMPARE(file.text(0, 0), QStringLiteral("before"));
    QCOMPARE(file.text(3, 2), QStringLiteral("after"));
    // Row 3, column 1 was never written, so it reads as null.
    QCOMPARE(int(file.cell(2, 0).type), FREEXL_CELL_NULL);
}

// A text written again and again, as the same string, a copy of it, an equal
// string of its own, or a string changed after it was written, reads back as
// the text each cell was given; many literal texts too.
void WorkbookTest::textWrittenAgainReadsAsWritten()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("again.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    QString name = QString::fromLatin1("Volts1");
    const QString copy = name;
    QString changed = QString::fromLatin1("Amps1");
    // Row 1 gets the same text in several ways: as the string itself, as a copy sharing its data,
    // as an equal string built on its own, and as strings changed after they were written.
    QVERIFY(sheet.setText(1, 1, name));
    QVERIFY(sheet.setText(1, 2, copy));
    QVERIFY(sheet.setText(1, 3, QString::fromLatin1("Volts1")));
    QVERIFY(sheet.setText(1, 4, changed));
    // (1, 4) must keep "Amps1" after this in-place change, and (1, 5) gets "Bmps1".
    changed[0] = u'B';  // changed in place once its own
    QVERIFY(sheet.setText(1, 5, changed));
    // Assigning a new value to name after writing it leaves (1, 1) as "Volts1".
    name = QStringLiteral("Watts1");
    QVERIFY(sheet.setText(1, 6, name));
    // Equal texts get one shared-text id, whether they are given as one string or two.
    QCOMPARE(sheet.sharedTextId(name), sheet.sharedTextId(QString::fromLatin1("Watts1")));
    // A cell can be set from an id alone; the id of copy stands for "Volts1".
    QVERIFY(sheet.setSharedText(1, 7, sheet.sharedTextId(copy)));
    const QStringList expected = {"Volts1", "Volts1", "Volts1", "Amps1", "Bmps1", "Watts1", "Volts1"};

    // More literal texts than the worksheet remembers places for, twice over.
    const QString literals[] = {
        QStringLiteral("Ip address:"), QStringLiteral("Query"), QStringLiteral("Port Number:"),
        QStringLiteral("response "), QStringLiteral("Parameter "), QStringLiteral("Value"),
        QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("a"), QStringLiteral("b"),
        QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
        QStringLiteral("g"), QStringLiteral("h"), QStringLiteral("i"), QStringLiteral("j"),
        QStringLiteral("k"), QStringLiteral("l"), QStringLiteral("m"), QStringLiteral("n"),
        QStringLiteral("o"), QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("r"),
        QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("v"),
        QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"),
        QStringLiteral("Volts1"), QStringLiteral("Amps1"),
    };
    const int literalCount = int(std::size(literals));
    // The 36 literals go to both row 2 and row 3, so each one is written twice.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < literalCount; ++i)
            QVERIFY(sheet.setText(2 + round, 1 + i, literals[i]));

    // Strings of their own that are let go at once: their places come back
    // for the next ones.
    constexpr int passing = 40;
    // Row 4, 40 cells: an odd i writes i and an even i writes i - 1, so i = 0 writes "-1" and i =
    // 2 writes "1". Each string is a temporary, freed right after the call.
    for (int i = 0; i < passing; ++i)
        QVERIFY(sheet.setText(4, 1 + i, i % 2 ? QString::number(i) : QString::number(i - 1)));

    // Checked in memory first, then again in the saved file.
    for (int c = 0; c < expected.size(); ++c)
        QCOMPARE(sheet.cell(1, 1 + c).text, expected[c]);
    for (int i = 0; i < passing; ++i)
        QCOMPARE(sheet.cell(4, 1 + i).text, QString::number(i % 2 ? i : i - 1));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QVERIFY(file.select(0));
    // File rows are one lower: row 1 is freexl row 0.
    for (int c = 0; c < expected.size(); ++c)
        QCOMPARE(file.text(0, quint16(c)), expected[c]);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < literalCount; ++i)
            QCOMPARE(file.text(unsigned(1 + round), quint16(i)), literals[i]);
    for (int i = 0; i < passing; ++i)
        QCOMPARE(file.text(3, quint16(i)), QString::number(i % 2 ? i : i - 1));
    // and "Bmps1", "Watts1", "-1" and the odd numbers
    QCOMPARE(file.info(FREEXL_BIFF_STRING_COUNT), unsigned(literalCount + 2 + 1 + passing / 2));
}

void WorkbookTest::emptyTextEmptiesTheCell()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    QVERIFY(sheet.setText(1, 1, QStringLiteral("gone")));
    QVERIFY(sheet.setNumber(1, 2, 5.0));
    QVERIFY(sheet.setBold(2, 1));
    QVERIFY(sheet.setText(2, 1, QStringLiteral("bold, gone")));
    QVERIFY(sheet.setText(3, 3, QStringLiteral("stays")));

    // An empty text empties a cell whatever it held, text or number, and is also accepted for a
    // cell never written.
    QVERIFY(sheet.setText(1, 1, QString()));
    QVERIFY(sheet.setText(1, 2, QString()));
    QVERIFY(sheet.setText(2, 1, QString()));
    QVERIFY(sheet.setText(5, 5, QString()));  // never written
    QCOMPARE(sheet.cell(1, 1).kind, CellKind::Empty);
    QCOMPARE(sheet.cell(1, 2).kind, CellKind::Empty);
    QCOMPARE(sheet.cell(2, 1).kind, CellKind::Empty);
    QVERIFY(sheet.cell(2, 1).bold);  // an emptied cell keeps its font
    QCOMPARE(sheet.cell(5, 5).kind, CellKind::Empty);

    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QVERIFY(file.select(0));
    // The emptied cells read as null in the file, including the bold one.
    QCOMPARE(int(file.cell(0, 0).type), FREEXL_CELL_NULL);
    QCOMPARE(int(file.cell(0, 1).type), FREEXL_CELL_NULL);
    QCOMPARE(int(file.cell(1, 0).type), FREEXL_CELL_NULL);
    QCOMPARE(file.text(2, 2), QStringLiteral("stays"));
    QCOMPARE(file.info(FREEXL_BIFF_STRING_COUNT), 1u);  // only texts still shown
}

void WorkbookTest::fontsAndFormatsReachTheFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fonts.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // As the log writes: style first, then size, then the value.
    QVERIFY(sheet.setText(1, 1, QStringLiteral("plain")));
    QVERIFY(sheet.setBold(2, 1));
    QVERIFY(sheet.setText(2, 1, QStringLiteral("Start Date:")));
    QVERIFY(sheet.setBold(2, 2));
    QVERIFY(sheet.setDate(2, 2, QDate(2026, 12, 13)));
    QVERIFY(sheet.setBold(3, 2));
    QVERIFY(sheet.setTime(3, 2, QTime(14, 5, 9)));
    QVERIFY(sheet.setBold(4, 1));
    QVERIFY(sheet.setFontSize(4, 1, 12));
    QVERIFY(sheet.setText(4, 1, QStringLiteral("Query")));
    QVERIFY(sheet.setBold(4, 2));
    QVERIFY(sheet.setFontSize(4, 2, 12));
    QVERIFY(sheet.setNumber(4, 2, 1.0));
    QVERIFY(sheet.setDate(5, 3, QDate(2026, 12, 13)));
    QVERIFY(sheet.setTime(5, 4, QTime(14, 5, 9)));
    // A font set after the value keeps the value.
    QVERIFY(sheet.setText(6, 1, QStringLiteral("late bold")));
    QVERIFY(sheet.setBold(6, 1));

    const CellContent query = sheet.cell(4, 1);
    QVERIFY(query.bold);
    QCOMPARE(query.pointSize, 12);
    QCOMPARE(query.text, QStringLiteral("Query"));
    QCOMPARE(sheet.cell(6, 1).text, QStringLiteral("late bold"));
    QVERIFY(sheet.cell(6, 1).bold);
    QVERIFY(!sheet.cell(1, 1).bold);
    QCOMPARE(sheet.cell(1, 1).pointSize, 10);

    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    // Fonts and formats are read from the raw records, because freexl does not report them.
    const auto cells = firstSheetFormats(path);
    // Takes 1-based cell numbers, like the Worksheet. A cell with no record gives a default
    // CellFormat, so its checks fail instead of the lookup failing.
    const auto format = [&](int row, int column) {
        const auto found = cells.find({row - 1, column - 1});
        return found == cells.end() ? CellFormat{} : found->second;
    };
    // Plain cells hold weight 400 and bold ones 700. Heights are in twips, 20 to a point, so 10
    // points is 200 and 12 points is 240.
    QCOMPARE(format(1, 1).weight, 400);
    QCOMPARE(format(1, 1).twips, 200);
    QCOMPARE(format(2, 1).weight, 700);
    QCOMPARE(format(2, 1).twips, 200);
    QCOMPARE(format(2, 2).weight, 700);
    // Dates and times get their own number formats, bold or not.
    QCOMPARE(format(2, 2).numberFormat, QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(format(3, 2).weight, 700);
    QCOMPARE(format(3, 2).numberFormat, QStringLiteral("hh:mm:ss"));
    QCOMPARE(format(4, 1).weight, 700);
    QCOMPARE(format(4, 1).twips, 240);
    QCOMPARE(format(4, 2).weight, 700);
    QCOMPARE(format(4, 2).twips, 240);
    // A number keeps no format text of its own.
    QCOMPARE(format(4, 2).numberFormat, QString());  // general
    QCOMPARE(format(5, 3).weight, 400);
    QCOMPARE(format(5, 3).numberFormat, QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(format(5, 4).numberFormat, QStringLiteral("hh:mm:ss"));
    QCOMPARE(format(6, 1).weight, 700);

    // The independent reader sees the same values as dates and times.
    XlsFile file(path);
    QVERIFY(file.select(0));
    // freexl's (1, 1) is the bold date at (2, 2), (2, 1) is the bold time at (3, 2), and (3, 1) is
    // the number 1 at (4, 2).
    QCOMPARE(int(file.cell(1, 1).type), FREEXL_CELL_DATE);
    QCOMPARE(int(file.cell(2, 1).type), FREEXL_CELL_TIME);
    QCOMPARE(file.cell(3, 1).value.double_value, 1.0);
}

void WorkbookTest::fontsAsXlrdReadsThem()
{
    // A second reader of another make (python3-xlrd): row, column, cell type,
    // bold, points and number format of every cell it finds.
    const char script[] = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            continue
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index]
        print(r + 1, c + 1, cell.ctype, int(font.bold), font.height // 20, book.format_map[xf.format_key].format_str)
)";
    QProcess probe;
    // python3 is looked for at /usr/bin. If it or xlrd is missing, the import fails and the test
    // is skipped instead of failed.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
    if (!probe.waitForFinished() || probe.exitCode() != 0)
        QSKIP("python3-xlrd is not installed");

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fonts.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // The same cells as fontsAndFormatsReachTheFile, plus a bold 12-point blank at (5, 1). The
    // setters' results are not checked here, only what xlrd reads.
    sheet.setText(1, 1, QStringLiteral("plain"));
    sheet.setBold(2, 1);
    sheet.setText(2, 1, QStringLiteral("Start Date:"));
    sheet.setBold(2, 2);
    sheet.setDate(2, 2, QDate(2026, 12, 13));
    sheet.setBold(3, 2);
    sheet.setTime(3, 2, QTime(14, 5, 9));
    sheet.setBold(4, 1);
    sheet.setFontSize(4, 1, 12);
    sheet.setText(4, 1, QStringLiteral("Query"));
    sheet.setBold(4, 2);
    sheet.setFontSize(4, 2, 12);
    sheet.setNumber(4, 2, 1.0);
    sheet.setBold(5, 1);
    sheet.setFontSize(5, 1, 12);
    sheet.setText(5, 1, QString());  // a formatted blank
    sheet.setDate(6, 3, QDate(2026, 12, 13));
    sheet.setTime(6, 4, QTime(14, 5, 9));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    QProcess reader;
    // The script runs through -c, and the path becomes its sys.argv[1].
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    QVERIFY(reader.waitForFinished());
    // When the script fails, xlrd's error output becomes the failure message.
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    // One line per non-empty cell, in row and then column order as the script's loops print them;
    // blank lines are dropped.
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Types: 1 text, 2 number, 3 date, 6 blank.
    const QStringList expected{
        "1 1 1 0 10 General",    "2 1 1 1 10 General",    "2 2 3 1 10 yyyy-mm-dd", "3 2 3 1 10 hh:mm:ss",
        "4 1 1 1 12 General",    "4 2 2 1 12 General",    "5 1 6 1 12 General",    "6 3 3 0 10 yyyy-mm-dd",
        "6 4 3 0 10 hh:mm:ss",
    };
    // The list includes the blank at row 5 with its font, so a formatted blank is written as a
    // cell that xlrd sees.
    QCOMPARE(lines, expected);
}

void WorkbookTest::severalWorksheets()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sheets.xls"));
    Workbook workbook;
    workbook.worksheet(1)->setText(1, 1, QStringLiteral("first sheet"));
    Worksheet* second = workbook.addWorksheet();
    second->setText(1, 1, QStringLiteral("Query"));
    second->setNumber(2, 5, 2.0);
    Worksheet* third = workbook.addWorksheet();  // left empty
    // The empty third sheet still gets a name from its position.
    QCOMPARE(third->name(), QStringLiteral("Sheet3"));
    Worksheet* fourth = workbook.addWorksheet();
    fourth->setText(10, 2, QStringLiteral("first sheet"));  // a text shared between sheets
    fourth->setDate(11, 3, QDate(2026, 2, 3));

    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QCOMPARE(file.info(FREEXL_BIFF_SHEET_COUNT), 4u);
    // There are two distinct texts: "first sheet", used on sheets 1 and 4 but counted once, and
    // "Query". The date on sheet 4 is not a text in the file.
    QCOMPARE(file.info(FREEXL_BIFF_STRING_COUNT), 2u);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(file.sheetName(i), QStringLiteral("Sheet%1").arg(i + 1));

    QVERIFY(file.select(0));
    QCOMPARE(file.rows(), 1u);
    QCOMPARE(file.text(0, 0), QStringLiteral("first sheet"));
    QVERIFY(file.select(1));
    QCOMPARE(file.rows(), 2u);
    QCOMPARE(file.columns(), quint16(5));
    QCOMPARE(file.text(0, 0), QStringLiteral("Query"));
    QCOMPARE(file.cell(1, 4).value.double_value, 2.0);
    QVERIFY(file.select(2));
    // The empty third sheet reports 0 rows.
    QCOMPARE(file.rows(), 0u);
    QVERIFY(file.select(3));
    // Sheet 4 reaches row 11 even though rows 1 to 9 hold nothing.
    QCOMPARE(file.rows(), 11u);
    QCOMPARE(file.text(9, 1), QStringLiteral("first sheet"));
    // freexl gives the date back as text.
    QCOMPARE(file.text(10, 2), QStringLiteral("2026-02-03"));
}

void WorkbookTest::fullWorksheet()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("full.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // Every row of the sheet gets a text and a number; the setters' results are not checked here.
    for (int row = 1; row <= Worksheet::kMaxRows; ++row) {
        sheet.setText(row, 1, QStringLiteral("row %1").arg(row));
        sheet.setNumber(row, 2, row * 0.5);
    }
    // kMaxRows is the last row, so one past it is refused.
    QVERIFY(!sheet.setText(Worksheet::kMaxRows + 1, 1, QStringLiteral("past the end")));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    // Every "row N" text differs, so there are as many strings as rows.
    QCOMPARE(file.info(FREEXL_BIFF_STRING_COUNT), unsigned(Worksheet::kMaxRows));
    QVERIFY(file.select(0));
    QCOMPARE(file.rows(), unsigned(Worksheet::kMaxRows));
    QCOMPARE(file.columns(), quint16(2));
    // The sampled rows are 0-based: both ends, rows on either side of 32, and one in the middle.
    // The number is half the 1-based row, so freexl row 40000 holds 20000.5.
    for (unsigned row : {0u, 31u, 32u, 33u, 40000u, 65534u, 65535u}) {
        QCOMPARE(file.text(row, 0), QStringLiteral("row %1").arg(row + 1));
        QCOMPARE(file.cell(row, 1).value.double_value, (row + 1) * 0.5);
    }
}

void WorkbookTest::sharedStringsOverRecordBoundaries_data()
{
    // Lengths of texts, in the order they first appear; a negative length is
    // a text of two-byte characters. A record holds 8224 bytes: the table's
    // own 8, then 3 bytes and the characters for each text.
    QTest::addColumn<QList<int>>("lengths");
    // 8 + (3 + 4105) × 2 = 8224, so the second text ends exactly at the first record's end.
    QTest::newRow("texts fill the first record exactly") << QList<int>{4105, 4105, 10, 20};
    // 8 + 4108 + 4109 = 8225, one byte more than a record holds.
    QTest::newRow("one byte over starts the next record") << QList<int>{4105, 4106, 10};
    // 8 + 213 + (3 + 2 × 4000) = 8224, so the two-byte text ends exactly at the record end.
    QTest::newRow("two-byte text ends at the record end") << QList<int>{210, -4000, 3, 4};
    // 8 + 8213 = 8221 leaves 3 bytes: room for the next text's 3-byte header but not for one of
    // its two-byte characters.
    QTest::newRow("room for a header but no character") << QList<int>{8210, -10, 5};
    // 9000 characters take more bytes than one record holds, so the text carries on into the next
    // record.
    QTest::newRow("long text split once") << QList<int>{9000, 5, 6};
    // 5000 two-byte characters take 10000 bytes, more than one record.
    QTest::newRow("long two-byte text split once") << QList<int>{12, -5000, 7};
    QTest::newRow("long text in a later record") << QList<int>{100, 200, 9000, -3, 8000, 1};
}

void WorkbookTest::sharedStringsOverRecordBoundaries()
{
    QFETCH(QList<int>, lengths);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sst.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    QStringList texts;
    for (int i = 0; i < lengths.size(); ++i) {
        // Row i + 1 gets text i in column 1 and the first text again in column 2.
        texts.append(sampleText(i, std::abs(lengths[i]), lengths[i] < 0));
        QVERIFY(sheet.setText(i + 1, 1, texts.last()));
        QVERIFY(sheet.setText(i + 1, 2, texts.first()));  // repeated texts are stored once
    }
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    // Texts written twice count once, so the count equals the number of distinct texts.
    QCOMPARE(file.info(FREEXL_BIFF_STRING_COUNT), unsigned(texts.size()));
    QVERIFY(file.select(0));
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(file.text(unsigned(i), 0), texts[i]);
        QCOMPARE(file.text(unsigned(i), 1), texts.first());
    }
}

void WorkbookTest::manyDistinctTexts()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("many.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    Worksheet& other = *workbook.addWorksheet();
    QStringList texts;
    // 20000 texts of 6 to 46 characters, every seventh with two-byte filler. Six characters leave
    // room for "19999:", so every prefix is whole and all the texts differ.
    for (int i = 0; i < 20000; ++i)
        texts.append(sampleText(i, 6 + i % 41, i % 7 == 0));
    for (int i = 0; i < texts.size(); ++i) {
        QVERIFY(sheet.setText(i + 1, 1, texts[i]));
        // The second sheet holds the same texts in reverse order: text i goes to row 20000 - i.
        QVERIFY(other.setText(texts.size() - i, 3, texts[i]));
    }
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    // Both sheets share one table, so the count is 20000 strings, not 40000.
    QCOMPARE(file.info(FREEXL_BIFF_STRING_COUNT), unsigned(texts.size()));
    QVERIFY(file.select(0));
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(file.text(unsigned(i), 0), texts[i]);
    QVERIFY(file.select(1));
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(file.text(unsigned(texts.size() - 1 - i), 2), texts[i]);
}

// A copy shares the cells written so far; whatever either side writes after,
// at the end, at the front, inside a full chunk of cells or over the edge of
// one, reaches that side alone, and the other saves the bytes it held.
void WorkbookTest::copyAndWorkbookGoOnApart_data()
{
    // Each change is made once to the workbook and once to its copy.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("inCopy");
    for (const char* change : {"row after the last", "font for the last cell", "cell before all but two",
                               "first row emptied", "value in a full chunk", "rows over the next chunk"}) {
        QTest::addRow("%s, in the workbook", change) << QString::fromLatin1(change) << false;
        QTest::addRow("%s, in the copy", change) << QString::fromLatin1(change) << true;
    }
}

void WorkbookTest::copyAndWorkbookGoOnApart()
{
    QFETCH(QString, change);
    QFETCH(bool, inCopy);
    QTemporaryDir folder;
    // Two cells a row: the cells fill more than two chunks of 4096.
    constexpr int kRows = 5000;
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // The cells the changed side should hold; the text and number helpers keep this map in step
    // with each write.
    ExpectedCells expected;
    const auto text = [&](Worksheet& to, int row, int column, const QString& value) {
        QVERIFY(to.setText(row, column, value));
        // An empty text empties the cell, so the cell is dropped from the expected cells.
        if (value.isEmpty())
            expected.erase({row, column});
        else
            expected[{row, column}] = value;
    };
    const auto number = [&](Worksheet& to, int row, int column, double value) {
        QVERIFY(to.setNumber(row, column, value));
        expected[{row, column}] = value;
    };
    for (int row = 1; row <= kRows; ++row) {
        text(sheet, row, 1, QStringLiteral("row %1").arg(row));
        number(sheet, row, 2, row * 0.5);
    }
    workbook.addWorksheet()->setText(1, 1, QStringLiteral("second sheet"));
    // Saved before the copy exists; the side left alone must later save exactly these bytes.
    const QByteArray before = savedBytes(workbook, folder.filePath(QStringLiteral("before.xls")));
    QVERIFY(!before.isEmpty());

    std::unique_ptr<Workbook> copy = workbook.copy();
    // expected follows the changed side, since both sides held the same cells up to here.
    Workbook& changed = inCopy ? *copy : workbook;
    Workbook& kept = inCopy ? workbook : *copy;
    Worksheet& target = *changed.worksheet(1);
    if (change == "row after the last") {
        text(target, kRows + 1, 1, QStringLiteral("after"));
        number(target, kRows + 1, 2, 1.5);
    } else if (change == "font for the last cell") {
        // Only the font changes, so the expected values stay as they are; the bold is checked in
        // memory further down.
        QVERIFY(target.setBold(kRows, 2));
    } else if (change == "cell before all but two") {
        // Row 1, column 3 comes before every cell except (1, 1) and (1, 2) in row order.
        text(target, 1, 3, QStringLiteral("front"));
    } else if (change == "first row emptied") {
        text(target, 1, 1, QString());
        text(target, 1, 2, QString());
    } else if (change == "value in a full chunk") {
        // Counting two cells a row, (3000, 2) is the 6000th cell, between 4096 and 8192.
        number(target, 3000, 2, -7.0);
    } else if (change == "rows over the next chunk") {
        // 3000 new rows in column 4, rows 5001 to 8000.
        for (int row = kRows + 1; row <= kRows + 3000; ++row)
            text(target, row, 4, QStringLiteral("more %1").arg(row));
    }

    // The other side must save the very bytes it held before the change.
    QCOMPARE(savedBytes(kept, folder.filePath(QStringLiteral("kept.xls"))), before);
    const QString path = folder.filePath(QStringLiteral("changed.xls"));
    QVERIFY2(changed.saveAs(path), qPrintable(changed.errorString()));
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QVERIFY(file.select(0));
    // The map is ordered by (row, column), so its last key holds the highest row, such as 8000
    // after "rows over the next chunk".
    QCOMPARE(file.rows(), unsigned(expected.rbegin()->first.first));
    if (change == "font for the last cell")
        QCOMPARE(target.cell(kRows, 2).bold, true);
    int cells = 0;
    // Every cell within the sheet's size is checked: one not in expected must read as null, and
    // one in it must hold its value. Matching the count then shows that no cell is missing or
    // extra.
    for (unsigned row = 0; row < file.rows(); ++row) {
        for (unsigned short column = 0; column < file.columns(); ++column) {
            const FreeXL_CellValue cell = file.cell(row, column);
            const auto wanted = expected.find({int(row) + 1, int(column) + 1});
            if (wanted == expected.end()) {
                QVERIFY2(cell.type == FREEXL_CELL_NULL, qPrintable(QStringLiteral("%1:%2").arg(row).arg(column)));
                continue;
            }
            ++cells;
            if (wanted->second.typeId() == QMetaType::Double)
                QCOMPARE(cell.value.double_value, wanted->second.toDouble());
            else
                QCOMPARE(file.text(row, column), wanted->second.toString());
        }
    }
    QCOMPARE(cells, int(expected.size()));
}

void WorkbookTest::savingAgainReplacesTheFile()
{
    QTemporaryDir folder;
    // A name with several dots in it, as the log's files have.
    const QString path = folder.filePath(QStringLiteral("12.13.2026_14.05.09.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // 3000 rows for the first save. The second save changes row 1, adds a cell at row 3001 and
    // adds a second sheet.
    for (int row = 1; row <= 3000; ++row)
        sheet.setText(row, 1, QStringLiteral("first save %1").arg(row));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    // The workbook stays open: more rows and a new sheet, saved under the same name.
    sheet.setText(1, 1, QStringLiteral("second save"));
    sheet.setText(3001, 2, QStringLiteral("added"));
    workbook.addWorksheet()->setNumber(1, 1, 42.0);
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));

    // Only the file itself is left in the folder, with no draft beside it.
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("12.13.2026_14.05.09.xls")});
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QCOMPARE(file.info(FREEXL_BIFF_SHEET_COUNT), 2u);
    QVERIFY(file.select(0));
    // The rows reach 3001 because of the added cell, and row 2 still holds the first save's text.
    QCOMPARE(file.rows(), 3001u);
    QCOMPARE(file.text(0, 0), QStringLiteral("second save"));
    QCOMPARE(file.text(1, 0), QStringLiteral("first save 2"));
    QCOMPARE(file.text(3000, 1), QStringLiteral("added"));
    QVERIFY(file.select(1));
    QCOMPARE(file.cell(0, 0).value.double_value, 42.0);
}

void WorkbookTest::failedSaveLeavesNoTrace_data()
{
    QTest::addColumn<QString>("target");  // relative to a fresh folder
    QTest::addColumn<QString>("reason");  // what the error says; empty: anything
    // A row with an empty reason only needs the save to fail with a message that names the path.
    QTest::newRow("missing folder") << QStringLiteral("no such folder/log.xls") << QString();
    QTest::newRow("folder that is a file") << QStringLiteral("plain file/log.xls") << QString();
    QTest::newRow("target that is a folder") << QStringLiteral("a folder") << QString();
    QTest::newRow("empty path") << QString() << QString();
    // An absolute path, used as it stands.
    QTest::newRow("folder that takes no files") << QStringLiteral("/proc/tarvex_log.xls") << QString();
    // The draft's name is 8 bytes longer than the file's: from 248 bytes on
    // the file system (255 at most) takes the name but not the draft's.
    for (const int bytes : {248, 255, 256})
        QTest::newRow(qPrintable(QStringLiteral("name of %1 bytes").arg(bytes)))
            << QString(bytes - 4, QLatin1Char('n')) + QStringLiteral(".xls") << QStringLiteral("File name too long");
}

void WorkbookTest::failedSaveLeavesNoTrace()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder and the plain file are what the "a folder" and "plain file/log.xls" targets stand
    // on.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("a folder")));
    QFile plain(folder.filePath(QStringLiteral("plain file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a folder");
    plain.close();
    const QStringList before = entriesOf(folder.path());
    // Empty and absolute targets are used as they are; any other target is taken inside the fresh
    // folder.
    const QString path = target.isEmpty() || QDir::isAbsolutePath(target) ? target : folder.filePath(target);

    Workbook workbook;
    workbook.worksheet(1)->setText(1, 1, QStringLiteral("unsaved"));
    QVERIFY(!workbook.saveAs(path));
    QVERIFY(!workbook.errorString().isEmpty());
    // The message names the path in double quotes. When the row gives a reason, the message ends
    // in ": " plus that reason, such as ": File name too long".
    QVERIFY2(workbook.errorString().contains(QLatin1Char('"') + path + QLatin1Char('"')),
             qPrintable(workbook.errorString()));
    QVERIFY2(reason.isEmpty() || workbook.errorString().endsWith(": " + reason), qPrintable(workbook.errorString()));

    // Nothing new appears in the folder, nor inside "a folder".
    QCOMPARE(entriesOf(folder.path()), before);
    QVERIFY(entriesOf(folder.filePath(QStringLiteral("a folder"))).isEmpty());
    // The absolute target must not exist after the failure.
    if (QDir::isAbsolutePath(target))
        QVERIFY(!QFile::exists(target));

    // Nothing of the failure sticks: the same workbook saves where it can.
    QVERIFY2(workbook.saveAs(folder.filePath(QStringLiteral("ok.xls"))), qPrintable(workbook.errorString()));
    // A good save clears the message left by the failed one.
    QVERIFY(workbook.errorString().isEmpty());
}

// Memory that runs out while the file is built or handed over (a bad_alloc
// out of the writer) lets go of all the container held: a tool that meets it
// at every save would otherwise grow by the file's size each time.
void WorkbookTest::memoryRunningOutMidSaveKeepsNothing()
{
    Workbook workbook;
    for (int row = 1; row <= 200; ++row)
        workbook.worksheet(1)->setText(row, 1, QStringLiteral("value %1").arg(row));
    const auto attempt = [&] {
        try {
            // The callback receives the built bytes and throws as if memory ran out at the
            // hand-over; withFileBytes must let the exception out.
            Biff8Writer::withFileBytes(workbook, nullptr, [](const QByteArray&) { throw std::bad_alloc(); });
        } catch (const std::bad_alloc&) {
            return true;
        }
        // Reached only when no bad_alloc came out, and that fails the check.
        return false;
    };
    // Bytes glibc's allocator has in use: those in its arenas plus those in separately mapped
    // blocks.
    const auto heap_in_use = [] {
        const struct mallinfo2 heap = mallinfo2();
        return qint64(heap.uordblks + heap.hblkhd);
    };
    QVERIFY(attempt());  // the library loads and sets itself up once
    const qint64 before = heap_in_use();
    constexpr int attempts = 40;
    for (int i = 0; i < attempts; ++i)
        QVERIFY(attempt());
    const qint64 growth = heap_in_use() - before;
    // The 40 failed saves may keep at most 32 KiB between them, under 820 bytes each, so keeping
    // the file's bytes even once per save would exceed it.
    QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("%1 bytes kept after %2 failed saves").arg(growth).arg(attempts)));
}

void WorkbookTest::failedWriteKeepsTheEarlierFile()
{
    // As the tool's start-up does; the workbook alone is tested here.
    ignore_file_size_signal();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    Workbook workbook;
    Worksheet& sheet = *workbook.worksheet(1);
    // The first save holds one row, and its bytes are kept to compare after the failed save.
    sheet.setText(1, 1, QStringLiteral("earlier save"));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const QByteArray earlierBytes = earlier.readAll();
    earlier.close();

    // 19999 more rows make a file far larger than 64 KiB.
    for (int row = 2; row <= 20000; ++row)
        sheet.setText(row, 1, QStringLiteral("later row %1").arg(row));
    // Starts as true, so the check below passes only when the save ran and returned false.
    bool saved = true;
    {
        // The limit holds only inside this block; it is lifted before the checks and the final
        // save.
        const FileSizeLimit limit(64 * 1024);  // as a disk that fills up part-way
        saved = workbook.saveAs(path);
    }
    QVERIFY(!saved);
    // A short write reports no error of its own; the message must still say why.
    QVERIFY2(workbook.errorString().contains(QStringLiteral("could be written")), qPrintable(workbook.errorString()));

    // The failed save leaves no draft beside the file, and the file keeps its earlier bytes.
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("log.xls")});
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), earlierBytes);
    earlier.close();
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QVERIFY(file.select(0));
    QCOMPARE(file.rows(), 1u);
    QCOMPARE(file.text(0, 0), QStringLiteral("earlier save"));

    // Once the disk has room again the same workbook saves in full.
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    XlsFile later(path);
    QVERIFY(later.select(0));
    // All 20000 rows are in the full save.
    QCOMPARE(later.rows(), 20000u);
}

void WorkbookTest::newFileNeverReplacesOne()
{
    ignore_file_size_signal();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    Workbook first;
    first.worksheet(1)->setText(1, 1, QStringLiteral("first"));
    // saveAsNew creates the file only where the name is free.
    QVERIFY2(first.saveAsNew(path), qPrintable(first.errorString()));
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("log.xls")});

    // A name already taken keeps its file as it is.
    Workbook second;
    second.worksheet(1)->setText(1, 1, QStringLiteral("second"));
    // The name is taken, so the save fails and its message names the path.
    QVERIFY(!second.saveAsNew(path));
    QVERIFY2(second.errorString().contains(QLatin1Char('"') + path + QLatin1Char('"')),
             qPrintable(second.errorString()));
    // No room for the file: nothing under any name, part-written or whole.
    const QString other = folder.filePath(QStringLiteral("other.xls"));
    bool created = true;
    {
        // 512 bytes is too little for the file, so the creation fails and must leave nothing
        // behind: neither other.xls nor a draft.
        const FileSizeLimit full(512);
        created = second.saveAsNew(other);
    }
    QVERIFY(!created);
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("log.xls")});

    // The first file still holds its text.
    XlsFile file(path);
    QCOMPARE(file.status(), FREEXL_OK);
    QVERIFY(file.select(0));
    QCOMPARE(file.text(0, 0), QStringLiteral("first"));
}

void WorkbookTest::saveReplacesOnlyTheFileExpected_data()
{
    QTest::addColumn<QString>("change");  // what another program did to the file since
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("fileSystem");  // see file_calls::named
    // Each pair gives a change another program may make between two saves, and whether the second
    // save should still go ahead.
    const std::pair<const char*, bool> changes[] = {
        {"nothing", true},
        {"removed", true},
        {"renamed over", false},
        {"written in place", false},
        {"written over, its size kept", false},
        // Its bytes, the very ones the save wrote, under another inode.
        {"copied back", true},
        {"made", false},
    };
    // Every change is tried under each file system file_calls offers.
    for (const char* fileSystem : file_calls::kFileSystems)
        for (const auto& [change, replaced] : changes)
            QTest::addRow("%s, %s", change, fileSystem) << change << replaced << fileSystem;
}

// A save that expects the file its own last save wrote (or, the first time,
// none) replaces no other: another program's file stays whole, and so does
// the save's name. Its own file is known as such also where a rename gives
// a file a new time.
void WorkbookTest::saveReplacesOnlyTheFileExpected()
{
    QFETCH(QString, change);
    QFETCH(bool, replaced);
    QFETCH(QString, fileSystem);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    // Routes the file calls through the named behaviour for the rest of the test.
    const file_calls::Scope calls(file_calls::named(fileSystem));
    Workbook ours;
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, first"));
    // A default stamp means no file is there. The first save expects that, and fills expected with
    // the stamp of the file it wrote.
    const FileStamp none;
    FileStamp expected = none;
    // For "made" no save happens first, so expected stays empty and another program's file appears
    // below.
    if (change != "made") {
        QVERIFY2(ours.saveAs(path, &none, &expected), qPrintable(ours.errorString()));
        QVERIFY(expected.exists);
        // The stamp names the inode that now sits at path.
        QCOMPARE(expected.inode, FileStamp::of(path).inode);
    }

    if (change == "removed") {
        QVERIFY(QFile::remove(path));
    } else if (change == "written in place") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("another program's bytes") > 0);
    } else if (change == "written over, its size kept") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Changes the middle byte while the file's size stays the same.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        // A moment later than the save, as the clock may not yet tell.
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(1),
                                 QFileDevice::FileModificationTime));
    } else if (change == "copied back") {
        // The same bytes, removed and written anew, so the file has a new inode; such a file still
        // counts as the save's own.
        const QByteArray bytes = contentOf(path);
        QVERIFY(QFile::remove(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::NewOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    } else if (change != "nothing") {
        // For "renamed over" and "made", another workbook is saved under the name.
        Workbook theirs;
        theirs.worksheet(1)->setText(1, 1, QStringLiteral("theirs"));
        QVERIFY2(theirs.saveAs(path), qPrintable(theirs.errorString()));
    }
    QFile before(path);
    // What the file holds now, or nothing when there is no file, to check later that it was left
    // untouched.
    const QByteArray beforeBytes = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, again"));
    FileStamp written;
    // The second save expects what the first one wrote, and written receives the stamp of the new
    // file.
    const bool saved = ours.saveAs(path, &expected, &written);
    QCOMPARE(saved, replaced);
    // A refused save and a changed target always go together.
    QCOMPARE(ours.targetChanged(), !replaced);
    // Whatever the outcome, the folder holds only log.xls.
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("log.xls")});
    if (replaced) {
        QCOMPARE(written.inode, FileStamp::of(path).inode);
        XlsFile file(path);
        QVERIFY(file.select(0));
        QCOMPARE(file.text(0, 0), QStringLiteral("ours, again"));
        return;
    }
    // A refused save names the path and leaves the other program's bytes as they were.
    QVERIFY2(ours.errorString().contains(QLatin1Char('"') + path + QLatin1Char('"')), qPrintable(ours.errorString()));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), beforeBytes);
}

// Saves to one path queued back to back each expect the file of the one
// before them, never their own file as another's; a file another program put
// there between them stops every later one.
void WorkbookTest::savesToOnePathExpectTheOneBefore()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    LogSaver saver;
    saver.expectAsItIs(path);  // nothing there yet
    Workbook workbook;
    QList<bool> saved;
    QList<bool> changed;
    // Each save's result is appended in the order the callbacks run.
    const auto record = [&](LogSaver::Result& result) {
        saved.append(result.saved);
        changed.append(result.changed);
    };
    for (int row = 1; row <= 12; ++row) {
        workbook.worksheet(1)->setNumber(row, 1, row);
        // Each save gets a copy of the workbook as it stands, one row longer each time.
        saver.save(workbook.copy(), path, record);
    }
    // The checks right after rely on all twelve results being in once finish returns.
    saver.finish();
    QCOMPARE(saved, QList<bool>(12, true));
    // None of the twelve found a file it did not expect, though each met the previous save's file.
    QCOMPARE(changed, QList<bool>(12, false));
    // A stamp taken now changes nothing: the saves know their own file.
    saver.expectAsItIs(path);

    Workbook theirs;
    theirs.worksheet(1)->setText(1, 1, QStringLiteral("theirs"));
    // Saved without stamps, so this save is checked against nothing and replaces the file.
    QVERIFY(theirs.saveAs(path));
    saved.clear();
    changed.clear();
    for (int i = 0; i < 2; ++i)
        saver.save(workbook.copy(), path, record);
    saver.finish();
    // Both later saves are refused, and the other program's file stays at the name.
    QCOMPARE(saved, QList<bool>(2, false));
    QCOMPARE(changed, QList<bool>(2, true));
    XlsFile file(path);
    QVERIFY(file.select(0));
    QCOMPARE(file.text(0, 0), QStringLiteral("theirs"));
}

void WorkbookTest::replaceTakesOutOnlyTheFileLookedAt_data()
{
    QTest::addColumn<QString>("change");  // what another program does after the look
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("fileSystem");  // see file_calls::named
    // Each change is made inside the hook, after the save has looked at the file and before it
    // replaces it.
    const std::pair<const char*, bool> changes[] = {
        {"nothing", true},
        {"renamed over", false},
        {"written in place", false},
        {"FIFO", false},
        {"removed", true},
        {"removed and made", false},
        {"made where none stood", false},
    };
    for (const char* fileSystem : file_calls::kFileSystems)
        for (const auto& [change, replaced] : changes)
            QTest::addRow("%s, %s", change, fileSystem) << change << replaced << fileSystem;
}

// The save's own earlier file is the one expected and the one its look finds
// (or the look finds the name free, as expected); another program changes the
// file after that look, before the replace: the replace takes out no file but
// the one looked at, and leaves nothing of its own behind. So too where the
// file system cannot swap two files, nor refuse to replace one.
void WorkbookTest::replaceTakesOutOnlyTheFileLookedAt()
{
    QFETCH(QString, change);
    QFETCH(bool, replaced);
    QFETCH(QString, fileSystem);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    const file_calls::Scope calls(file_calls::named(fileSystem));
    Workbook ours;
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, first"));
    const FileStamp none;
    FileStamp expected;
    // After the first save, expected names the file it wrote.
    QVERIFY2(ours.saveAs(path, &none, &expected), qPrintable(ours.errorString()));
    const QByteArray first = contentOf(path);
    // Here the look will find the name free, as expected now says.
    if (change == "made where none stood") {
        QVERIFY(QFile::remove(path));
        expected = none;
    }

    const QString aside = folder.filePath(QStringLiteral("theirs.xls"));
    Workbook theirs;
    theirs.worksheet(1)->setText(1, 1, QStringLiteral("theirs"));
    // The other program's file is prepared under its own name, to be renamed over path inside the
    // window.
    QVERIFY(theirs.saveAs(aside));
    bool changed = false;
    // Runs once, from the hook, and changed shows that it ran.
    inTheWindow = [&] {
        changed = true;
        // "removed and made" removes the file before renaming the other file in; the other two
        // cases rename straight over it.
        if (change == "renamed over" || change == "removed and made" || change == "made where none stood") {
            if (change == "removed and made")
                QFile::remove(path);
            ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData());
        } else if (change == "written in place") {
            QFile file(path);
            if (file.open(QIODevice::Append))
                file.write("another program's bytes");
        } else if (change == "FIFO") {
            // The file gives way to a FIFO under the same name.
            QFile::remove(path);
            makeSpecialFile(change, path);
        } else if (change == "removed") {
            QFile::remove(path);
        }
    };
    // The hook is set for the one save below and cleared right after, so no other test runs it.
    Workbook::setBeforeReplace(runInTheWindow);
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, again"));
    const bool saved = ours.saveAs(path, &expected);
    Workbook::setBeforeReplace(nullptr);
    QVERIFY(changed);
    QCOMPARE(saved, replaced);
    QCOMPARE(ours.targetChanged(), !replaced);
    // No hidden ".log.xls." name is left in the folder.
    QVERIFY(!entriesOf(folder.path()).join('|').contains(QStringLiteral(".log.xls.")));
    if (replaced) {
        XlsFile file(path);
        QVERIFY(file.select(0));
        QCOMPARE(file.text(0, 0), QStringLiteral("ours, again"));
    } else if (change == "FIFO") {
        // The FIFO is still there, untouched.
        QVERIFY(isSpecialFile(path));
    } else if (change == "written in place") {
        // The appended bytes are kept after the first save's bytes.
        QCOMPARE(contentOf(path), first + "another program's bytes");
    } else {
        // Renamed over or made: the other program's workbook is at path.
        XlsFile file(path);
        QVERIFY(file.select(0));
        QCOMPARE(file.text(0, 0), QStringLiteral("theirs"));
    }
}

void WorkbookTest::fileOfAnotherProgramNotPutBackIsNamed_data()
{
    QTest::addColumn<QString>("fileSystem");
    for (const char* fileSystem : file_calls::kFileSystems)
        QTest::newRow(fileSystem) << fileSystem;
}

// Another program puts its file at the save's name after the save's look; the
// replace takes it away (a swap, or a move aside), finds it is not the file
// looked at, and a third file takes the name before that one can go back.
// Neither file is lost, the one under a hidden name is named in the report,
// and nothing of the save's own is left.
void WorkbookTest::fileOfAnotherProgramNotPutBackIsNamed()
{
    QFETCH(QString, fileSystem);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    file_calls::Setting setting = file_calls::named(fileSystem);
    // watched tells file_calls which path the hooks below act on.
    setting.watched = path;
    const file_calls::Scope calls(setting);
    Workbook ours;
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, first"));
    const FileStamp none;
    FileStamp expected;
    QVERIFY2(ours.saveAs(path, &none, &expected), qPrintable(ours.errorString()));

    QStringList names;
    // Two other programs' workbooks are prepared under names of their own.
    for (const char* name : {"theirs", "third"}) {
        const QString aside = folder.filePath(QLatin1String(name) + QStringLiteral(".xls"));
        Workbook other;
        other.worksheet(1)->setText(1, 1, QLatin1String(name));
        QVERIFY(other.saveAs(aside));
        names.append(aside);
    }
    // Builds an action that renames the given file onto path.
    const auto putThere = [path](const QString& aside) {
        return [path, aside] { ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()); };
    };
    bool taken = false;
    // Before the replace, "theirs" takes the name; once the replace has taken that file away,
    // "third" takes the name.
    file_calls::setting().beforeReplace = putThere(names[0]);
    file_calls::setting().afterTakenAway = [&, then = putThere(names[1])] {
        taken = true;
        then();
    };
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, again"));
    const bool saved = ours.saveAs(path, &expected);
    QVERIFY(taken);
    QVERIFY(!saved);
    QVERIFY(ours.targetChanged());
    const QString hidden = ours.leftAside();
    // The set-aside file sits under a hidden name starting ".log.xls.", and the message names it.
    QVERIFY2(hidden.startsWith(folder.filePath(QStringLiteral(".log.xls."))), qPrintable(hidden));
    QVERIFY2(ours.errorString().contains(QLatin1Char('"') + hidden + QLatin1Char('"')), qPrintable(ours.errorString()));
    // Name order puts the hidden name first, since '.' sorts before 'l'. theirs.xls and third.xls
    // were moved away, so two entries remain.
    QCOMPARE(entriesOf(folder.path()), (QStringList{QFileInfo(hidden).fileName(), QStringLiteral("log.xls")}));
    QStringList texts;
    for (const QString& file : {path, hidden}) {
        XlsFile xls(file);
        QVERIFY(xls.select(0));
        texts.append(xls.text(0, 0));
    }
    // The test does not depend on which file ended up under which name, only on both texts being
    // kept.
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("theirs"), QStringLiteral("third")}));
}

void WorkbookTest::lastSaveStaysWhereTheNameIsTakenWhileItIsAside_data()
{
    QTest::addColumn<QString>("fileSystem");
    for (const char* fileSystem : file_calls::kFileSystems)
        if (QByteArray(fileSystem).startsWith("no swap"))
            QTest::newRow(fileSystem) << fileSystem;
}

// Where the file system cannot swap two files, the save moves its own last
// file aside, and another program's file takes the name before the new one
// can: that program's file is kept, and so is the last save, under the
// hidden name the report gives, until a later save holds what it holds.
void WorkbookTest::lastSaveStaysWhereTheNameIsTakenWhileItIsAside()
{
    QFETCH(QString, fileSystem);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    file_calls::Setting setting = file_calls::named(fileSystem);
    setting.watched = path;
    const file_calls::Scope calls(setting);
    Workbook ours;
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, first"));
    const FileStamp none;
    FileStamp expected;
    QVERIFY2(ours.saveAs(path, &none, &expected), qPrintable(ours.errorString()));

    const QString theirs = folder.filePath(QStringLiteral("theirs.xls"));
    Workbook other;
    other.worksheet(1)->setText(1, 1, QStringLiteral("theirs"));
    QVERIFY(other.saveAs(theirs));
    bool taken = false;
    // Once the save has moved its last file aside, the other program's file takes the name.
    file_calls::setting().afterTakenAway = [&] {
        taken = true;
        ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(path).constData());
    };
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours, again"));
    // The save fails, and its new file does not go in.
    QVERIFY(!ours.saveAs(path, &expected));
    QVERIFY(taken);
    QVERIFY(ours.targetChanged());
    const QStringList entries = entriesOf(folder.path());
    QCOMPARE(entries.size(), 2);
    // The hidden name sorts first, since '.' comes before 'l'.
    QCOMPARE(entries.back(), QStringLiteral("log.xls"));
    const QString kept = folder.filePath(entries.front());
    QVERIFY2(kept.startsWith(folder.filePath(QStringLiteral(".log.xls."))), qPrintable(kept));
    QVERIFY2(ours.errorString().contains(QLatin1Char('"') + kept + QLatin1Char('"')), qPrintable(ours.errorString()));
    // The name holds the other program's file, and the hidden name keeps the last save's "ours,
    // first".
    for (const auto& [file, text] : {std::pair{path, "theirs"}, std::pair{kept, "ours, first"}}) {
        XlsFile xls(file);
        QVERIFY(xls.select(0));
        QCOMPARE(xls.text(0, 0), QLatin1String(text));
    }
}

// What saves to a path left beside it under hidden names is taken back only
// when it is a whole workbook that no save under way holds: the biggest goes
// under the name while the name is free, the others are only named. A draft
// cut short, a file that is no workbook, one held, one under another name
// and a file at the name are left as they are.
void WorkbookTest::onlyWholeSavesLeftInMidSaveAreTakenBack()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    // Whole workbook files of the given number of rows, built in memory without saving.
    const auto workbookBytes = [](int rows) {
        Workbook workbook;
        for (int row = 1; row <= rows; ++row)
            workbook.worksheet(1)->setNumber(row, 1, row);
        return Biff8Writer::fileBytes(workbook, nullptr);
    };
    // Creates a file under a name in the folder; NewOnly fails if that name already exists.
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::NewOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    const QByteArray small = workbookBytes(10);
    const QByteArray big = workbookBytes(2000);
    // Only this small file qualifies to go back; each of the others is excluded for the reason its
    // line notes.
    put(QStringLiteral(".log.xls.Aa0001"), small);
    put(QStringLiteral(".log.xls.Bb0002"), big.left(big.size() - 512));  // cut short
    put(QStringLiteral(".log.xls.Cc0003"), QByteArray(big.size(), 'x'));  // no workbook
    put(QStringLiteral(".log.xls.Dd0004"), big);  // held by a save under way
    put(QStringLiteral(".log.xls.Ee00055"), big);  // not a save's temporary name
    put(QStringLiteral(".log2.xls.Ff0006"), big);  // another path's
    const QStringList before = entriesOf(folder.path());

    QFile held(folder.filePath(QStringLiteral(".log.xls.Dd0004")));
    QVERIFY(held.open(QIODevice::ReadWrite));
    // LOCK_EX | LOCK_NB takes the lock or fails at once. A result of 0 means the test now holds
    // the lock, standing for a save under way.
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    // The name is free, so the one qualifying file goes under it and is reported as put back.
    std::vector<Workbook::LeftInMidSave> left = Workbook::takeBackLeftInMidSave(path);
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left.front().hiddenName, folder.filePath(QStringLiteral(".log.xls.Aa0001")));
    QVERIFY(left.front().putBack);
    QCOMPARE(contentOf(path), small);
    // The expected listing: the small file moved to log.xls, and everything else as it was.
    QStringList after = before;
    after.removeOne(QStringLiteral(".log.xls.Aa0001"));
    after.append(QStringLiteral("log.xls"));
    after.sort();
    QStringList now = entriesOf(folder.path());
    now.sort();
    QCOMPARE(now, after);

    // Let go, the held one is found too; the name taken, it stays where it is.
    held.close();
    // The released file now qualifies, but log.xls exists, so it is only named: putBack is false
    // and it stays under its hidden name.
    left = Workbook::takeBackLeftInMidSave(path);
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left.front().hiddenName, folder.filePath(QStringLiteral(".log.xls.Dd0004")));
    QVERIFY(!left.front().putBack);
    // log.xls still holds the small workbook.
    QCOMPARE(contentOf(path), small);
    now = entriesOf(folder.path());
    now.sort();
    QCOMPARE(now, after);
}

void WorkbookTest::onlyARegularFileIsReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("expectIt");  // the save expects the file there, as it is; else anything
    // Four rows: each kind, once expected and once not.
    for (const char* kind : {"FIFO", "device node"})
        for (const bool expectIt : {false, true})
            QTest::newRow(QByteArray(kind) + (expectIt ? ", expected" : "")) << kind << expectIt;
}

// A FIFO or a device node under the save's name is never replaced, however
// the save was asked for.
void WorkbookTest::onlyARegularFileIsReplaced()
{
    QFETCH(QString, kind);
    QFETCH(bool, expectIt);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("log.xls"));
    // Skipped when the file cannot be made, as with a device node where the process lacks the
    // privilege.
    if (!makeSpecialFile(kind, path))
        QSKIP("no device node can be made here");
    // The stamp of the special file itself, passed as the expected file in the "expected" rows.
    const FileStamp there = FileStamp::of(path);
    Workbook ours;
    ours.worksheet(1)->setText(1, 1, QStringLiteral("ours"));
    // Refused either way, whether the save expects the file as it is or expects nothing.
    QVERIFY(!ours.saveAs(path, expectIt ? &there : nullptr));
    QVERIFY(ours.targetChanged());
    QVERIFY2(ours.errorString().contains(QStringLiteral("not a regular file")), qPrintable(ours.errorString()));
    QVERIFY(isSpecialFile(path));
    // Afterwards the folder holds nothing but the special file.
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("log.xls")});
}

// Workbooks of every kind of record and layout, saved: the file's bytes are
// those the writer has always written (the digests were taken from it), to the
// byte, in the workbook stream and in its compound file.
void WorkbookTest::savedBytesStayAsTheyWere_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("sha256");
    // Each digest is the lowercase hex SHA-256 of the whole saved file.
    QTest::newRow("no cell") << 0 << QByteArray("56b994f9436e19490a647a787ec1f3053e16b9ba487e3e7145da5bcb6c0ff3fc");
    QTest::newRow("every kind of cell, two sheets") << 1 << QByteArray("1f90f752c37ec9f8d66c5c590de24ae7efdbddc6552738e1e866d070a8ad4abc");
    QTest::newRow("texts over record boundaries") << 2 << QByteArray("3bc8b51f30645d574efa09b660612c8e62fbe3e4fcb9048c0a61ae06a40367ff");
    QTest::newRow("three full sheets") << 3 << QByteArray("2e85ad674467feb6fc9181d7f4cd8cd98a94b3205c8a7cb337751352cfba5854");
}

void WorkbookTest::savedBytesStayAsTheyWere()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, sha256);
    Workbook workbook;
    Worksheet* sheet = workbook.worksheet(1);
    // Kind 0 saves the new workbook with no cells at all.
    if (kind == 1) {
        // Kind 1 covers each cell kind with plain, bold and 12-point fonts, a formatted blank and
        // the last column, then the last row on a second sheet.
        sheet->setText(1, 1, QStringLiteral("Connection Established Timing"));
        sheet->setBold(1, 1);
        sheet->setDate(2, 2, QDate(2026, 12, 13));
        sheet->setTime(3, 2, QTime(14, 5, 9));
        sheet->setFontSize(3, 2, 12);
        sheet->setBold(3, 2);
        sheet->setNumber(4, 2, 229.2057);
        sheet->setNumber(5, 2, -1e20);
        sheet->setText(6, 1, QStringLiteral("\u03A9 wide text"));
        sheet->setBold(7, 3);  // a formatted blank
        sheet->setText(8, 256, QStringLiteral("last column"));
        sheet = workbook.addWorksheet();
        sheet->setText(40, 5, QStringLiteral("Ip address:"));
        sheet->setFontSize(40, 5, 12);
        sheet->setTime(41, 4, QTime(0, 0, 1));
        sheet->setText(65536, 1, QStringLiteral("last row"));
    } else if (kind == 2) {
        // Kind 2 writes long one- and two-byte texts that cross record ends, then 3000 short
        // texts, every eleventh of them two-byte.
        const QList<int> lengths{100, 8100, 9000, -5000, 3, 4105, -12000, 1};
        for (int i = 0; i < lengths.size(); ++i)
            sheet->setText(i + 1, 1, sampleText(i, std::abs(lengths[i]), lengths[i] < 0));
        for (int i = 0; i < 3000; ++i)
            sheet->setText(i + 1, 2, sampleText(i, 5 + i % 30, i % 11 == 0));
    } else if (kind == 3) {
        // Kind 3 fills three sheets of kMaxRows rows each.
        for (int s = 0; s < 3; ++s) {
            if (s > 0)
                sheet = workbook.addWorksheet();
            for (int row = 1; row <= Worksheet::kMaxRows; ++row) {
                // Only three texts, "Volts1" to "Volts3", repeat down each sheet.
                sheet->setText(row, 1, QStringLiteral("Volts%1").arg(row % 3 + 1));
                // Row 1234 holds 230.234, for example.
                sheet->setNumber(row, 2, 230 + row % 1000 / 1000.0);
                // Rows 1, 71, 141 and so on get a date and a time. Row 71's time is 23:11:00,
                // since 71 % 24 = 23 and 71 % 60 = 11.
                if (row % 70 == 1) {
                    sheet->setDate(row, 3, QDate(2026, 12, 13));
                    sheet->setTime(row, 4, QTime(row % 24, row % 60, 0));
                }
            }
        }
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("golden.xls"));
    QVERIFY2(workbook.saveAs(path), qPrintable(workbook.errorString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The saved file's digest, as lowercase hex, must match the row's.
    QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(), sha256);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(WorkbookTest)
#include "test_workbook.moc"
