#include "excel_log/biff8_writer.h"

#include "excel_log/workbook.h"

#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <type_traits>
#include <vector>

namespace {
// How date and time cells show: year first and a 24-hour clock read the same
// in every locale.
const QString kDateFormat = QStringLiteral("yyyy-mm-dd");
const QString kTimeFormat = QStringLiteral("hh:mm:ss");
constexpr quint16 kGeneralFormatId = 0;
constexpr quint16 kDateFormatId = 164;  // the first id free for own formats
constexpr quint16 kTimeFormatId = 165;

const QString kFontName = QStringLiteral("Arial");

enum RecordType : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kDateMode = 0x0022,
    kPrecision = 0x000E,
    kFont = 0x0031,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kDefaultRowHeight = 0x0225,
    kWsBool = 0x0081,
    kDefColWidth = 0x0055,
    kColInfo = 0x007D,
    kDimensions = 0x0200,
    kRow = 0x0208,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kBlank = 0x0201,
    kWindow2 = 0x023E,
};

constexpr int kMaxRecordData = 8224;
constexpr quint16 kBiff8 = 0x0600;
constexpr quint16 kGlobalsSubstream = 0x0005;
constexpr quint16 kWorksheetSubstream = 0x0010;
constexpr quint16 kUtf16Codepage = 1200;
constexpr quint16 kDefaultCellXf = 15;  // 0 to 14 are style records
constexpr quint16 kFirstOwnXf = 16;
constexpr quint16 kDefaultRowTwips = 255;  // 12.75 points, for a 10-point font
constexpr int kRowsPerBlock = 32;

// Little-endian record writer: bytes are stored through a pointer into room
// made ahead, never appended one at a time. The stream is built in one block
// of memory, cut between records and handed to the sink each time it fills:
// however big the workbook, its stream is never whole in memory.
class BiffStream {
public:
    BiffStream(qsizetype expected, Biff8Writer::StreamSink& sink)
        : block_(std::clamp<qsizetype>(expected, kMinBlock, kBlock), Qt::Uninitialized), sink_(sink)
    {
    }

    void begin(quint16 type)
    {
        if (block_.size() - used_ < 4 + kMaxRecordData)
            handOn();
        start_ = position();
        u16(type);
        u16(0);
    }
    void end()
    {
        const qsizetype size = position() - start_ - 4;
        Q_ASSERT(size <= kMaxRecordData);
        patch16(start_ + 2, quint16(size));
    }
    // Data bytes still free in the open record.
    qsizetype room() const { return kMaxRecordData - (position() - start_ - 4); }
    // Where the next byte goes, counted from the open record's header.
    qsizetype offsetInRecord() const { return position() - start_; }
    qsizetype position() const { return blockStart_ + used_; }

    void u8(quint8 value) { *advance(1) = char(value); }
    void u16(quint16 value) { qToLittleEndian(value, advance(2)); }
    void u32(quint32 value) { qToLittleEndian(value, advance(4)); }
    void f64(double value)
    {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian(bits, advance(8));
    }
    // Characters as BIFF8 stores them: one byte each when compressed, else
    // UTF-16 code units.
    void chars(const QString& text, qsizetype from, qsizetype count, bool wide)
    {
        const char16_t* units = reinterpret_cast<const char16_t*>(text.constData()) + from;
        if (wide) {
            char* out = advance(2 * count);
            for (qsizetype i = 0; i < count; ++i)
                qToLittleEndian(quint16(units[i]), out + 2 * i);
        } else {
            char* out = advance(count);
            for (qsizetype i = 0; i < count; ++i)
                out[i] = char(units[i]);
        }
    }
    // Within the open record.
    void patch16(qsizetype at, quint16 value) { qToLittleEndian(value, block_.data() + (at - blockStart_)); }
    // Anywhere before; bytes handed on already are written again at the end.
    void patch32(qsizetype at, quint32 value)
    {
        if (at >= blockStart_)
            qToLittleEndian(value, block_.data() + (at - blockStart_));
        else
            latePatches_.push_back({at, value});
    }
    // Hands on the rest of the stream; false when the sink failed.
    bool finish()
    {
        handOn();
        for (const LatePatch& patch : latePatches_) {
            char bytes[4];
            qToLittleEndian(patch.value, bytes);
            ok_ = ok_ && sink_.rewrite(patch.at, bytes, sizeof bytes);
        }
        return ok_;
    }

private:
    static constexpr qsizetype kBlock = 1024 * 1024;
    static constexpr qsizetype kMinBlock = 4 + kMaxRecordData;

    struct LatePatch {
        qsizetype at;
        quint32 value;
    };

    void handOn()
    {
        // After a failure the stream is still built, to no purpose: the sink
        // is not asked again.
        ok_ = ok_ && sink_.write(block_.constData(), used_);
        blockStart_ += used_;
        used_ = 0;
    }
    // Every write is inside a record, and a record inside the block.
    char* advance(qsizetype bytes)
    {
        Q_ASSERT(used_ + bytes <= block_.size());
        char* at = block_.data() + used_;
        used_ += bytes;
        return at;
    }

    QByteArray block_;
    Biff8Writer::StreamSink& sink_;
    std::vector<LatePatch> latePatches_;
    qsizetype blockStart_ = 0;  // of the block, in the stream
    qsizetype used_ = 0;
    qsizetype start_ = 0;
    bool ok_ = true;
};

// Texts whose characters all fit one byte are stored compressed.
bool needsWideChars(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

enum class LengthField { OneByte, TwoBytes };

// Its length, a flags byte and its characters. A one-byte length holds up to
// 255 characters.
void writeString(BiffStream& out, const QString& text, LengthField length)
{
    const bool wide = needsWideChars(text);
    if (length == LengthField::OneByte)
        out.u8(quint8(text.size()));
    else
        out.u16(quint16(text.size()));
    out.u8(wide ? 1 : 0);
    out.chars(text, 0, text.size(), wide);
}

struct FontKey {
    bool bold;
    int points;
    auto operator<=>(const FontKey&) const = default;
};

struct XfKey {
    int font;  // index into StyleTable::fonts
    quint16 format;
    auto operator<=>(const XfKey&) const = default;
};

quint16 formatIdFor(CellKind kind)
{
    switch (kind) {
    case CellKind::Date:
        return kDateFormatId;
    case CellKind::Time:
        return kTimeFormatId;
    default:
        return kGeneralFormatId;
    }
}

// The fonts and cell formats the cells use, each once.
class StyleTable {
public:
    StyleTable() { fonts.push_back({false, Worksheet::kDefaultPointSize}); }

    // Registers the style on first sight.
    quint16 xfFor(bool bold, int points, CellKind kind)
    {
        const FontKey fontKey{bold, points};
        auto font = std::find(fonts.begin(), fonts.end(), fontKey);
        if (font == fonts.end())
            font = fonts.insert(fonts.end(), fontKey);
        const XfKey key{int(font - fonts.begin()), formatIdFor(kind)};
        if (key.font == 0 && key.format == kGeneralFormatId)
            return kDefaultCellXf;
        auto xf = std::find(xfs.begin(), xfs.end(), key);
        if (xf == xfs.end())
            xf = xfs.insert(xfs.end(), key);
        return quint16(kFirstOwnXf + (xf - xfs.begin()));
    }

    // The file numbers fonts 0 to 3 and then 5 on: there is no font 4.
    static quint16 fontNumber(int index) { return quint16(index == 0 ? 0 : index + 4); }

    std::vector<FontKey> fonts;  // [0] is the default font
    std::vector<XfKey> xfs;  // from kFirstOwnXf on
};

void writeFont(BiffStream& out, const FontKey& font)
{
    out.begin(kFont);
    out.u16(quint16(font.points * 20));  // twips
    out.u16(font.bold ? 0x0001 : 0);  // bold again, as older readers look here; not italic
    out.u16(0x7FFF);  // automatic colour
    out.u16(font.bold ? 700 : 400);
    out.u16(0);  // no super- or subscript
    out.u8(0);  // not underlined
    out.u8(2);  // swiss family
    out.u8(0);  // ANSI character set
    out.u8(0);
    writeString(out, kFontName, LengthField::OneByte);
    out.end();
}

void writeFormat(BiffStream& out, quint16 id, const QString& code)
{
    out.begin(kFormat);
    out.u16(id);
    writeString(out, code, LengthField::TwoBytes);
    out.end();
}

void writeXf(BiffStream& out, quint16 font, quint16 format, bool style)
{
    out.begin(kXf);
    out.u16(font);
    out.u16(format);
    // Locked; a style record has no parent style, a cell record has Normal.
    out.u16(style ? 0xFFF5 : 0x0001);
    out.u8(0x20);  // aligned general, bottom
    out.u8(0);  // no rotation
    out.u8(0);  // no indent
    quint8 used = 0;  // for a cell record: what differs from its style
    if (!style) {
        if (format != kGeneralFormatId)
            used |= 0x04;
        if (font != 0)
            used |= 0x08;
    }
    out.u8(used);
    out.u32(0);  // no borders
    out.u32(0);
    out.u16(0x20C0);  // no fill, default pattern colours
    out.end();
}

// Characters of a shown date or time, for column widths.
int shownLength(CellKind kind)
{
    return kind == CellKind::Date ? int(kDateFormat.size()) : int(kTimeFormat.size());
}

// Column width, in 1/256 of a digit of the default font, that shows a date or
// time cell without "####".
int columnWidthFor(CellKind kind, bool bold, int points)
{
    const double digits = shownLength(kind) * points / double(Worksheet::kDefaultPointSize) * (bold ? 1.1 : 1.0);
    return int(std::ceil((digits + 1.5) * 256));
}

quint16 rowTwipsFor(int points)
{
    return points <= Worksheet::kDefaultPointSize ? kDefaultRowTwips : quint16(std::lround(points * 26.25));
}

// The start of the globals or of one worksheet.
void writeBof(BiffStream& out, quint16 substream)
{
    out.begin(kBof);
    out.u16(kBiff8);
    out.u16(substream);
    out.u16(0x0DBB);  // build and year of the format's reference release
    out.u16(0x07CC);
    out.u32(0);
    out.u32(0x0006);  // the oldest version that reads every record here
    out.end();
}

void writeEof(BiffStream& out)
{
    out.begin(kEof);
    out.end();
}

void writeCodepage(BiffStream& out)
{
    out.begin(kCodepage);
    out.u16(kUtf16Codepage);
    out.end();
}

void writeWindow1(BiffStream& out, int shownSheet)
{
    out.begin(kWindow1);
    out.u16(0x01E0);  // window position and size, in twips
    out.u16(0x005A);
    out.u16(0x3FCF);
    out.u16(0x2A4E);
    out.u16(0x0038);  // scroll bars and sheet tabs shown
    out.u16(quint16(shownSheet));
    out.u16(0);  // first tab shown
    out.u16(1);  // sheets selected
    out.u16(0x0258);  // tab bar width, in 1/1000 of the window
    out.end();
}

void writeCalculationSettings(BiffStream& out)
{
    out.begin(kDateMode);
    out.u16(0);  // days counted from 1900
    out.end();

    out.begin(kPrecision);
    out.u16(1);  // full precision, not as shown
    out.end();
}

// Fonts, number formats, cell formats and the Normal style.
void writeStyles(BiffStream& out, const StyleTable& styles)
{
    for (int i = 0; i < 4; ++i)
        writeFont(out, styles.fonts[0]);
    for (size_t i = 1; i < styles.fonts.size(); ++i)
        writeFont(out, styles.fonts[i]);

    writeFormat(out, kDateFormatId, kDateFormat);
    writeFormat(out, kTimeFormatId, kTimeFormat);

    for (quint16 i = 0; i < kDefaultCellXf; ++i)
        writeXf(out, 0, kGeneralFormatId, true);
    writeXf(out, 0, kGeneralFormatId, false);
    for (const XfKey& xf : styles.xfs)
        writeXf(out, StyleTable::fontNumber(xf.font), xf.format, false);

    out.begin(kStyle);
    out.u16(0x8000);  // built in, on style record 0
    out.u8(0);  // Normal
    out.u8(0xFF);
    out.end();
}

// Where a text of the shared string table starts: each bucket of texts is
// found through the first one's start.
struct SstBucketStart {
    qsizetype position;
    qsizetype offsetInRecord;
};

struct SstBuckets {
    quint32 textsPerBucket;
    std::vector<SstBucketStart> starts;
};

// One text of the shared string table, from where the stream stands. Only a
// text longer than the rest of the record is split; each part after the first
// starts a CONTINUE record with its own flags byte.
void writeSstText(BiffStream& out, const QString& text, bool wide)
{
    const int charSize = wide ? 2 : 1;
    out.u16(quint16(text.size()));
    out.u8(wide ? 1 : 0);
    qsizetype done = 0;
    for (;;) {
        const qsizetype part = std::min(text.size() - done, out.room() / charSize);
        out.chars(text, done, part, wide);
        done += part;
        if (done == text.size())
            break;
        out.end();
        out.begin(kContinue);
        out.u8(wide ? 1 : 0);
    }
}

// The shared string table, texts in the order given. A text that does not fit
// the rest of a record starts the next CONTINUE record.
SstBuckets writeSst(BiffStream& out, const SharedStrings& strings, const std::vector<quint32>& order,
                    quint32 textCells)
{
    const quint32 uniqueCount = quint32(order.size());
    SstBuckets buckets{std::max<quint32>(uniqueCount / 128 + 1, 8), {}};
    out.begin(kSst);
    out.u32(textCells);
    out.u32(uniqueCount);
    for (quint32 i = 0; i < uniqueCount; ++i) {
        const QString& text = strings.at(order[i]);
        const bool wide = needsWideChars(text);
        const int charSize = wide ? 2 : 1;
        const qsizetype size = 3 + text.size() * charSize;
        const bool recordHasText = i > 0;
        if (recordHasText && (size > out.room() || out.room() < 3 + charSize)) {
            out.end();
            out.begin(kContinue);
        }
        if (i % buckets.textsPerBucket == 0)
            buckets.starts.push_back({out.position(), out.offsetInRecord()});
        writeSstText(out, text, wide);
    }
    out.end();
    return buckets;
}

void writeExtSst(BiffStream& out, const SstBuckets& buckets)
{
    out.begin(kExtSst);
    out.u16(quint16(buckets.textsPerBucket));
    for (const SstBucketStart& bucket : buckets.starts) {
        out.u32(quint32(bucket.position));
        out.u16(quint16(bucket.offsetInRecord));
        out.u16(0);
    }
    out.end();
}

// Default row height, sheet options and default column width.
void writeSheetDefaults(BiffStream& out)
{
    out.begin(kDefaultRowHeight);
    out.u16(0);
    out.u16(kDefaultRowTwips);
    out.end();

    out.begin(kWsBool);
    out.u16(0x04C1);  // automatic page breaks and outline symbols shown
    out.end();

    out.begin(kDefColWidth);
    out.u16(8);
    out.end();
}

using ColumnWidths = std::array<int, Worksheet::kMaxColumns>;  // 0: the default width

void writeColumnWidths(BiffStream& out, const ColumnWidths& widths)
{
    for (int column = 0; column < Worksheet::kMaxColumns; ++column) {
        if (widths[column] == 0)
            continue;
        out.begin(kColInfo);
        out.u16(quint16(column));
        out.u16(quint16(column));
        out.u16(quint16(std::min(widths[column], 0xFF00)));
        out.u16(kDefaultCellXf);
        out.u16(0);
        out.u16(0);
        out.end();
    }
}

void writeWindow2(BiffStream& out, bool shown)
{
    out.begin(kWindow2);
    // Grid, headers, zeros, outline symbols; the shown sheet is selected.
    out.u16(shown ? 0x06B6 : 0x00B6);
    out.u16(0);  // top row
    out.u16(0);  // left column
    out.u16(0x40);  // default grid colour
    out.u16(0);
    out.u16(0);  // zoom: default
    out.u16(0);
    out.u32(0);
    out.end();
}
}  // namespace

// Writes one workbook's stream, record group by record group.
class Biff8Writer::StreamBuilder {
public:
    StreamBuilder(const Workbook& workbook, StreamSink& sink);

    // Codepage, window, styles, sheet list and shared strings.
    void writeGlobals();
    // Counted from 0; in order, after the globals.
    void writeWorksheet(size_t sheet);
    // False when the sink failed.
    bool finish() { return out_.finish(); }

private:
    using Cell = Worksheet::Cell;
    // A run of one worksheet's cells, by place.
    class Cells {
    public:
        explicit Cells(const Worksheet& sheet) : Cells(sheet, 0, sheet.cellCount()) {}
        Cells(const Worksheet& sheet, size_t first, size_t count) : sheet_(&sheet), first_(first), count_(count) {}

        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Cell& operator[](size_t i) const { return sheet_->cellAtPlace(first_ + i); }
        const Cell& front() const { return (*this)[0]; }
        const Cell& back() const { return (*this)[count_ - 1]; }
        Cells subspan(size_t offset, size_t count) const { return Cells(*sheet_, first_ + offset, count); }

        class iterator {
        public:
            iterator(const Cells& cells, size_t i) : cells_(&cells), i_(i) {}
            const Cell& operator*() const { return (*cells_)[i_]; }
            iterator& operator++()
            {
                ++i_;
                return *this;
            }
            bool operator!=(const iterator& other) const { return i_ != other.i_; }

        private:
            const Cells* cells_;
            size_t i_;
        };
        iterator begin() const { return iterator(*this, 0); }
        iterator end() const { return iterator(*this, count_); }

    private:
        const Worksheet* sheet_;
        size_t first_;
        size_t count_;
    };

    // First pass: which styles and which texts the cells use.
    struct CellSurvey {
        static constexpr quint32 kUnused = 0xFFFFFFFF;

        StyleTable styles;
        std::vector<quint32> sstIndex;  // by string id; kUnused for texts no cell shows
        std::vector<quint32> sstOrder;  // string ids in table order
        quint32 textCells = 0;
        qsizetype streamBytes = 0;  // at most
    };
    struct SheetColumns {
        ColumnWidths widths{};
        int first = Worksheet::kMaxColumns;
        int last = -1;
    };

    static CellSurvey surveyCells(const Workbook& workbook);
    static SheetColumns columnsOf(Cells cells);
    // Calls use with each run of consecutive cells that key() puts together.
    template <typename Key, typename Use>
    static void forEachRun(Cells cells, Key key, Use use);

    void writeSheetList();
    void writeDimensions(Cells cells, const SheetColumns& columns);
    void writeRowBlocks(Cells cells);
    void writeRow(Cells row);
    void writeCell(const Cell& cell);
    void beginCell(quint16 type, const Cell& cell, quint16 xf);

    const Workbook& workbook_;
    CellSurvey survey_;
    BiffStream out_;  // after survey_: sized by it
    std::vector<qsizetype> sheetOffsetAt_;  // of each BOUNDSHEET's stream offset
};

Biff8Writer::StreamBuilder::StreamBuilder(const Workbook& workbook, StreamSink& sink)
    : workbook_(workbook), survey_(surveyCells(workbook)), out_(survey_.streamBytes, sink)
{
}

Biff8Writer::StreamBuilder::CellSurvey Biff8Writer::StreamBuilder::surveyCells(const Workbook& workbook)
{
    const SharedStrings& strings = workbook.strings_;
    CellSurvey survey;
    survey.sstIndex.assign(size_t(strings.count()), CellSurvey::kUnused);
    qsizetype cellCount = 0;
    qsizetype textBytes = 0;
    for (const auto& sheet : workbook.sheets_) {
        const Cells cells(*sheet);
        cellCount += qsizetype(cells.size());
        for (const Cell& cell : cells) {
            survey.styles.xfFor(cell.bold, cell.pointSize, cell.kind);
            if (cell.kind != CellKind::Text)
                continue;
            ++survey.textCells;
            if (survey.sstIndex[cell.stringId] == CellSurvey::kUnused) {
                survey.sstIndex[cell.stringId] = quint32(survey.sstOrder.size());
                survey.sstOrder.push_back(cell.stringId);
                textBytes += 8 + 2 * strings.at(cell.stringId).size();
            }
        }
    }
    // At most a cell record and a row record per cell: room that is never
    // written is never touched either.
    survey.streamBytes = 64 * 1024 + qsizetype(workbook.sheets_.size()) * 4096 + cellCount * 38 + textBytes;
    return survey;
}

void Biff8Writer::StreamBuilder::writeGlobals()
{
    writeBof(out_, kGlobalsSubstream);
    writeCodepage(out_);
    writeWindow1(out_, workbook_.shownSheet_);
    writeCalculationSettings(out_);
    writeStyles(out_, survey_.styles);
    writeSheetList();
    writeExtSst(out_, writeSst(out_, workbook_.strings_, survey_.sstOrder, survey_.textCells));
    writeEof(out_);
}

void Biff8Writer::StreamBuilder::writeSheetList()
{
    for (const auto& sheet : workbook_.sheets_) {
        out_.begin(kBoundSheet);
        sheetOffsetAt_.push_back(out_.position());
        out_.u32(0);  // filled in once the sheet is written
        out_.u8(0);  // visible
        out_.u8(0);  // worksheet
        writeString(out_, sheet->name(), LengthField::OneByte);
        out_.end();
    }
}

void Biff8Writer::StreamBuilder::writeWorksheet(size_t sheet)
{
    const Cells cells(*workbook_.sheets_[sheet]);
    out_.patch32(sheetOffsetAt_[sheet], quint32(out_.position()));
    writeBof(out_, kWorksheetSubstream);
    writeSheetDefaults(out_);
    const SheetColumns columns = columnsOf(cells);
    writeColumnWidths(out_, columns.widths);
    writeDimensions(cells, columns);
    writeRowBlocks(cells);
    writeWindow2(out_, int(sheet) == workbook_.shownSheet_);
    writeEof(out_);
}

// The columns in use, and how wide a date or time needs its column: a
// spreadsheet widens a column for a date it is given; do the same.
Biff8Writer::StreamBuilder::SheetColumns Biff8Writer::StreamBuilder::columnsOf(Cells cells)
{
    SheetColumns columns;
    for (const Cell& cell : cells) {
        columns.first = std::min<int>(columns.first, cell.column);
        columns.last = std::max<int>(columns.last, cell.column);
        if (cell.kind == CellKind::Date || cell.kind == CellKind::Time)
            columns.widths[cell.column] =
                std::max(columns.widths[cell.column], columnWidthFor(cell.kind, cell.bold, cell.pointSize));
    }
    return columns;
}

void Biff8Writer::StreamBuilder::writeDimensions(Cells cells, const SheetColumns& columns)
{
    out_.begin(kDimensions);
    if (cells.empty()) {
        out_.u32(0);
        out_.u32(0);
        out_.u16(0);
        out_.u16(0);
    } else {
        out_.u32(cells.front().row);
        out_.u32(quint32(cells.back().row) + 1);
        out_.u16(quint16(columns.first));
        out_.u16(quint16(columns.last + 1));
    }
    out_.u16(0);
    out_.end();
}

template <typename Key, typename Use>
void Biff8Writer::StreamBuilder::forEachRun(Cells cells, Key key, Use use)
{
    for (size_t first = 0; first < cells.size();) {
        size_t end = first + 1;
        while (end < cells.size() && key(cells[end]) == key(cells[first]))
            ++end;
        use(cells.subspan(first, end - first));
        first = end;
    }
}

// Rows in blocks of 32: the block's ROW records, then its cells.
void Biff8Writer::StreamBuilder::writeRowBlocks(Cells cells)
{
    const auto blockOf = [](const Cell& cell) { return cell.row / kRowsPerBlock; };
    const auto rowOf = [](const Cell& cell) { return cell.row; };
    forEachRun(cells, blockOf, [&](Cells block) {
        forEachRun(block, rowOf, [&](Cells row) { writeRow(row); });
        for (const Cell& cell : block)
            writeCell(cell);
    });
}

void Biff8Writer::StreamBuilder::writeRow(Cells row)
{
    quint16 twips = kDefaultRowTwips;
    for (const Cell& cell : row)
        twips = std::max(twips, rowTwipsFor(cell.pointSize));
    out_.begin(kRow);
    out_.u16(row.front().row);
    out_.u16(row.front().column);
    out_.u16(quint16(row.back().column + 1));
    out_.u16(twips);
    out_.u16(0);
    out_.u16(0);
    out_.u16(0x0100);
    out_.u16(kDefaultCellXf);
    out_.end();
}

void Biff8Writer::StreamBuilder::writeCell(const Cell& cell)
{
    const quint16 xf = survey_.styles.xfFor(cell.bold, cell.pointSize, cell.kind);
    switch (cell.kind) {
    case CellKind::Empty:
        beginCell(kBlank, cell, xf);
        out_.end();
        break;
    case CellKind::Text:
        beginCell(kLabelSst, cell, xf);
        out_.u32(survey_.sstIndex[cell.stringId]);
        out_.end();
        break;
    case CellKind::Number:
    case CellKind::Date:
    case CellKind::Time:
        beginCell(kNumber, cell, xf);
        out_.f64(cell.number);
        out_.end();
        break;
    }
}

void Biff8Writer::StreamBuilder::beginCell(quint16 type, const Cell& cell, quint16 xf)
{
    out_.begin(type);
    out_.u16(cell.row);
    out_.u16(cell.column);
    out_.u16(xf);
}

bool Biff8Writer::writeStream(const Workbook& workbook, StreamSink& sink)
{
    StreamBuilder stream(workbook, sink);
    stream.writeGlobals();
    for (size_t sheet = 0; sheet < workbook.sheets_.size(); ++sheet)
        stream.writeWorksheet(sheet);
    return stream.finish();
}

namespace {
// libgsf, which puts the stream into its compound file, is loaded when the
// first workbook is written rather than with the tool: it and the libraries
// it needs (GLib's object system among them) cost the tool's start nothing.
struct GsfLibrary {
    decltype(&gsf_output_memory_new) output_memory_new = nullptr;
    decltype(&gsf_outfile_msole_new) outfile_msole_new = nullptr;
    decltype(&gsf_outfile_new_child) outfile_new_child = nullptr;
    decltype(&gsf_output_write) output_write = nullptr;
    decltype(&gsf_output_close) output_close = nullptr;
    decltype(&gsf_output_size) output_size = nullptr;
    decltype(&gsf_output_seek) output_seek = nullptr;
    decltype(&gsf_output_error) output_error = nullptr;
    decltype(&gsf_output_memory_get_bytes) output_memory_get_bytes = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    QString problem;  // why it could not be loaded; empty when it was

    GsfLibrary()
    {
        void* handle = dlopen("libgsf-1.so.114", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            handle = dlopen("libgsf-1.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            problem = QStringLiteral("the spreadsheet library libgsf could not be loaded: %1")
                          .arg(QString::fromLocal8Bit(dlerror()));
            return;
        }
        const auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            if (!function && problem.isEmpty())
                problem = QStringLiteral("the spreadsheet library libgsf lacks %1").arg(QLatin1String(name));
        };
        decltype(&gsf_init) init = nullptr;
        find(init, "gsf_init");
        find(output_memory_new, "gsf_output_memory_new");
        find(outfile_msole_new, "gsf_outfile_msole_new");
        find(outfile_new_child, "gsf_outfile_new_child");
        find(output_write, "gsf_output_write");
        find(output_close, "gsf_output_close");
        find(output_size, "gsf_output_size");
        find(output_seek, "gsf_output_seek");
        find(output_error, "gsf_output_error");
        find(output_memory_get_bytes, "gsf_output_memory_get_bytes");
        find(object_unref, "g_object_unref");
        if (problem.isEmpty())
            init();
    }
};

const GsfLibrary& gsf()
{
    static const GsfLibrary library;  // loaded once, by the first save on any thread
    return library;
}

// GSF's own casts check types through GLib; its objects derive in place.
GsfOutput* as_output(void* object)
{
    return static_cast<GsfOutput*>(object);
}
}  // namespace

QByteArray Biff8Writer::workbookStream(const Workbook& workbook)
{
    class InMemory : public StreamSink {
    public:
        bool write(const char* bytes, qsizetype size) override
        {
            stream.append(bytes, size);
            return true;
        }
        bool rewrite(qsizetype at, const char* bytes, qsizetype size) override
        {
            std::memcpy(stream.data() + at, bytes, size_t(size));
            return true;
        }
        QByteArray stream;
    } sink;
    writeStream(workbook, sink);
    return sink.stream;
}

QByteArray Biff8Writer::fileBytes(const Workbook& workbook, QString* error)
{
    QByteArray bytes;
    withFileBytes(workbook, error, [&](const QByteArray& file) { bytes = QByteArray(file.constData(), file.size()); });
    return bytes;
}

bool Biff8Writer::withFileBytes(const Workbook& workbook, QString* error,
                                const std::function<void(const QByteArray&)>& use)
{
    const GsfLibrary& library = gsf();
    if (!library.problem.isEmpty()) {
        if (error)
            *error = library.problem;
        return false;
    }

    // Let go on every way out, a failed allocation while the stream is built
    // included.
    struct Objects {
        const GsfLibrary& library;
        GsfOutput* sink = nullptr;
        GsfOutfile* container = nullptr;
        GsfOutput* child = nullptr;
        ~Objects()
        {
            if (child)
                library.object_unref(child);
            if (container)
                library.object_unref(container);
            if (sink)
                library.object_unref(sink);
        }
    } objects{library};
    GsfOutput* sink = objects.sink = library.output_memory_new();
    GsfOutfile* container = objects.container = library.outfile_msole_new(sink);
    GsfOutput* child = objects.child = container ? library.outfile_new_child(container, "Workbook", FALSE) : nullptr;
    // The stream goes into the container as it is built: only the file is
    // ever whole in memory.
    class IntoContainer : public StreamSink {
    public:
        IntoContainer(const GsfLibrary& library, GsfOutput* child) : library_(library), child_(child) {}
        bool write(const char* bytes, qsizetype size) override
        {
            return library_.output_write(child_, size_t(size), reinterpret_cast<const guint8*>(bytes));
        }
        bool rewrite(qsizetype at, const char* bytes, qsizetype size) override
        {
            return library_.output_seek(child_, at, G_SEEK_SET) && write(bytes, size) &&
                   library_.output_seek(child_, 0, G_SEEK_END);
        }

    private:
        const GsfLibrary& library_;
        GsfOutput* child_;
    };
    bool ok = false;
    if (child) {
        IntoContainer stream(library, child);
        ok = writeStream(workbook, stream);
    }
    if (child)
        ok = library.output_close(child) && ok;
    if (container)
        ok = library.output_close(as_output(container)) && ok;

    if (ok) {
        // The file's bytes where the container keeps them, without a copy.
        const auto* data = reinterpret_cast<const char*>(
            library.output_memory_get_bytes(reinterpret_cast<GsfOutputMemory*>(sink)));
        use(QByteArray::fromRawData(data, qsizetype(library.output_size(sink))));
    } else if (error) {
        const GError* reason = child ? library.output_error(child) : nullptr;
        if (!reason && container)
            reason = library.output_error(as_output(container));
        *error = reason ? QString::fromUtf8(reason->message)
                        : QStringLiteral("the spreadsheet container could not be built");
    }
    return ok;
}
