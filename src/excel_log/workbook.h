#pragma once
// The log's spreadsheet: an in-memory workbook of worksheets, saved as an
// Excel 97-2003 file (.xls) that spreadsheet programs open. It takes the place
// of the spreadsheet application the log drove through automation:
//
//   excel_app       no counterpart: there is no application to start, hide or
//                   quit. Creating a Workbook is Workbooks.Add; destroying it
//                   is Quit.
//   excel_workbook  Workbook: worksheet(n) is Worksheets(n), addWorksheet() is
//                   Worksheets.Add, saveAs() is SaveAs.
//   excel_sheet     Worksheet*, owned by its Workbook: setText / setNumber /
//                   setDate / setTime are Range(a).value, setBold is
//                   Font.FontStyle = "Bold", setFontSize is Font.Size.
//
// Cells are addressed by row and column, both counted from 1 ("A12" is row 12,
// column 1).
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "excel_log/file_stamp.h"

enum class CellKind : quint8 { Empty, Text, Number, Date, Time };

// What one cell holds, as read back.
struct CellContent {
    CellKind kind = CellKind::Empty;
    QString text;
    double number = 0.0;  // for Date and Time cells, their day serial
    QDate date;
    QTime time;
    bool bold = false;
    int pointSize = 10;
};

// The texts of one workbook, each held once however many cells show it.
class SharedStrings {
public:
    quint32 intern(const QString& text);
    const QString& at(quint32 id) const { return strings_.at(id); }
    qsizetype count() const { return strings_.size(); }

private:
    // The texts written again and again (the titles of the cycle headers, the
    // address) come as the very same characters each time: their id is found
    // by where the characters are, without hashing them. A slot keeps the
    // characters it was filled from alive, so the same place is the same text.
    struct recent_text {
        QString text;
        quint32 id = 0;
    };
    static constexpr std::size_t kRecentSlots = 32;
    static_assert(kRecentSlots == 1u << 5);
    static std::size_t recentSlot(const QString& text)
    {
        // Short texts lie a few bytes apart: every bit of the place counts.
        const quint64 place = reinterpret_cast<quintptr>(text.constData());
        return std::size_t((place * 0x9E3779B97F4A7C15ull) >> 59);  // 5 bits: 32 slots
    }
    std::array<recent_text, kRecentSlots> recent_;

    QHash<QString, quint32> ids_;
    QList<QString> strings_;
};

class Worksheet {
public:
    // The limits of the file format.
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxTextLength = 32767;
    static constexpr int kDefaultPointSize = 10;
    static constexpr int kMaxPointSize = 409;

    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    const QString& name() const { return name_; }

    // Every setter returns false and changes nothing for a cell outside the
    // sheet or a value the file cannot hold. A value keeps the cell's font,
    // a font keeps the cell's value.
    // An empty text empties the cell.
    bool setText(int row, int column, const QString& text);
    // A text the worksheet writes again and again: its id in the workbook's
    // shared strings (the text added when new), then cells written by that id
    // with no look-up. Only for a text setText would write: not empty, within
    // kMaxTextLength; an id is good for this workbook only.
    quint32 sharedTextId(const QString& text) { return strings_.intern(text); }
    bool setSharedText(int row, int column, quint32 id);
    bool setNumber(int row, int column, double value);
    // Shown as a date; from 1900-01-01 on.
    bool setDate(int row, int column, const QDate& date);
    // Shown as a time of day, to the second (milliseconds are dropped).
    bool setTime(int row, int column, const QTime& time);
    bool setBold(int row, int column);
    bool setFontSize(int row, int column, int points);

    CellContent cell(int row, int column) const;

private:
    friend class Workbook;
    friend class Biff8Writer;

    // 16 bytes a cell: a full sheet of the log stays a few megabytes.
    struct Cell {
        quint16 row;  // from 0
        quint8 column;  // from 0
        CellKind kind;
        bool bold;
        quint16 pointSize;
        union {
            double number;  // Number; Date and Time as day serials
            quint32 stringId;  // Text
        };
        quint32 key() const { return (quint32(row) << 8) | column; }
    };

    // The cells are kept in chunks of a fixed size, every chunk but the last
    // full: a growing sheet never moves its cells nor holds room for more
    // than one chunk. A chunk shared with a copy of the workbook, which
    // another thread may be saving, is never written again, even once the
    // copy is gone: whichever side writes to it writes to a chunk of its own.
    static constexpr std::size_t kChunkCells = 4096;  // 64 KiB
    struct Chunk {
        Cell cells[kChunkCells];
    };
    struct ChunkRef {
        std::shared_ptr<Chunk> chunk;
        bool shared = false;
    };

    Worksheet(QString name, SharedStrings& strings);

    static bool inRange(int row, int column)
    {
        return row >= 1 && row <= kMaxRows && column >= 1 && column <= kMaxColumns;
    }
    static quint32 keyOf(int row, int column) { return (quint32(row - 1) << 8) | quint32(column - 1); }
    // Inserts an empty cell when missing. Inline, as the cells a logged value
    // writes are appended here: setNumber and setSharedText make no call.
    Cell* cellAt(int row, int column);
    static Cell emptyCell(quint32 key)
    {
        Cell cell{};
        cell.row = quint16(key >> 8);
        cell.column = quint8(key & 0xFF);
        cell.kind = CellKind::Empty;
        cell.pointSize = kDefaultPointSize;
        return cell;
    }
    // cellAt when the last chunk has no room to write in or the cell is not a
    // new last one.
    [[gnu::noinline]] Cell* placeCell(quint32 key);

    // The cells by place, in order.
    std::size_t cellCount() const;
    const Cell& cellAtPlace(std::size_t place) const
    {
        return chunks_[place / kChunkCells].chunk->cells[place % kChunkCells];
    }
    // The first place whose cell's key is not below key.
    std::size_t placeOf(quint32 key) const;
    // The cell at place, in a chunk that this sheet alone holds.
    Cell* writableCell(std::size_t place);
    Cell* insertCell(std::size_t place, quint32 key);
    void eraseCell(std::size_t place);
    // Points the appends at the room left in the last chunk, if it may be written.
    void setRoom(std::size_t count);
    // The cells from now on shared with `other`, which takes them as they are.
    void shareCellsWith(Worksheet& other);

    const Cell* find(int row, int column) const;
    bool setSerial(int row, int column, CellKind kind, double serial);

    QString name_;
    SharedStrings& strings_;
    std::vector<ChunkRef> chunks_;  // ordered by row, then column
    Cell* next_ = nullptr;  // where the next cell goes: just after the last
    Cell* roomEnd_ = nullptr;  // the end of the room appends may write; next_ when none
};

inline Worksheet::Cell* Worksheet::cellAt(int row, int column)
{
    const quint32 key = keyOf(row, column);
    // The log writes row after row, so this is nearly always an append into
    // room the last chunk has already; with room, the chunk holds a cell
    // before it.
    if (next_ != roomEnd_ && next_[-1].key() < key) {
        Cell* cell = next_++;
        *cell = emptyCell(key);
        return cell;
    }
    return placeCell(key);
}

inline bool Worksheet::setSharedText(int row, int column, quint32 id)
{
    if (!inRange(row, column) || id >= quint32(strings_.count()))
        return false;
    Cell* cell = cellAt(row, column);
    cell->kind = CellKind::Text;
    cell->stringId = id;
    return true;
}

inline bool Worksheet::setSerial(int row, int column, CellKind kind, double serial)
{
    if (!inRange(row, column) || !std::isfinite(serial))
        return false;
    Cell* cell = cellAt(row, column);
    cell->kind = kind;
    cell->number = serial;
    return true;
}

inline bool Worksheet::setNumber(int row, int column, double value)
{
    return setSerial(row, column, CellKind::Number, value);
}

class Workbook {
public:
    // A new workbook holds one empty worksheet, "Sheet1".
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    int worksheetCount() const { return int(sheets_.size()); }
    // Counted from 1; nullptr when there is no such worksheet.
    Worksheet* worksheet(int number);
    const Worksheet* worksheet(int number) const;
    // A new empty worksheet after the others, named "Sheet<n>"; the saved
    // file opens on it.
    Worksheet* addWorksheet();

    // A copy of the whole workbook, to be saved while this one goes on, on
    // another thread if need be. The two share the cells written so far
    // without copying them.
    std::unique_ptr<Workbook> copy();

    // Writes the whole workbook under path, replacing a file already there.
    // The file appears only once it is completely written and flushed to the
    // disk, and the folder's entry for it is flushed too; a
    // failed save leaves any earlier file untouched and no temporary file
    // behind, and returns false with errorString() saying why. The workbook
    // itself stays as it is either way.
    //
    // expected: the file the save may replace, looked at just before the
    // written file takes the name. Any other file there is left as it is:
    // false, with targetChanged(). With no file there the name is taken only
    // while it stays free, whatever is expected. nullptr: whatever the look
    // finds is replaced. Either way the replace takes out only the file the
    // look found: one put there since is left there, with targetChanged().
    // Nor is anything but a regular file ever replaced (a FIFO, a device):
    // false, with targetChanged(). written: the stamp of the file saved, when
    // saved.
    //
    // Where the file system cannot swap two files in one step (no flags to
    // renameat2: network shares, FAT), the file there is moved aside to a
    // hidden name and looked at again; the new file takes the name only
    // while it stays free, and the old one goes only then (or once another
    // program's file has taken the name). A file of another program moved
    // aside goes back; where it cannot, leftAside() names where it is, as
    // does the error. An old file that a failed save could not put back is
    // named in the error; one whose name another program's file took while
    // it was aside stays aside, named by keptAside() and the error.
    //
    // The file expected is known by its stamp or, where a rename gave it
    // another time or inode number (FAT through FUSE), by its bytes, when
    // the stamp keeps their digest (that of a file saved does).
    bool saveAs(const QString& path, const FileStamp* expected = nullptr, FileStamp* written = nullptr);
    // Writes the whole workbook as a new file under path, which must not name
    // a file yet. The name shows the whole file or none: a file already there
    // keeps its name and content, and false is returned. Nothing is flushed
    // to the disk, so it takes no longer than a small write.
    bool saveAsNew(const QString& path);
    QString errorString() const { return errorString_; }
    // What saveAs(path) says whatever the disk holds, when path's name leaves
    // no room beside it for the save's temporary file; empty otherwise.
    static QString nameWithoutRoom(const QString& path);
    // What saves to path left beside it under their hidden temporary names,
    // their process having ended in mid-replace: every whole workbook there
    // that no save under way holds. Where path names nothing, the biggest
    // (of two saves of one log, the later) is put back under that name; the
    // others stay as they are. Nothing is removed, nothing replaced.
    struct LeftInMidSave {
        QString hiddenName;
        bool putBack = false;  // now under path's name
        QString savedName;     // the name its save was to take
    };
    static std::vector<LeftInMidSave> takeBackLeftInMidSave(const QString& path);
    // The same for every name in folder beside which such files lie (but
    // a symbolic link's: a save to it writes beside the file it leads to).
    static std::vector<LeftInMidSave> takeBackLeftInMidSaveIn(const QString& folder);
    // The last saveAs found another file than the one expected.
    bool targetChanged() const { return targetChanged_; }
    // The hidden name under which the last saveAs had to leave another
    // program's file that it took away and could not put back; empty when none.
    QString leftAside() const { return leftAside_; }
    // The hidden name under which the last saveAs left the file it was to
    // replace, moved aside when another program's file took the name before
    // the saved file could: it stays there, for the caller to name (nothing
    // here removes it). Empty when none.
    QString keptAside() const { return keptAside_; }

    // Runs on the saving thread between a save's look at its target and the
    // replace, with the target's path, so that a test can hold a save there;
    // nullptr (the default): none.
    using BeforeReplace = void (*)(const QString& path);
    static void setBeforeReplace(BeforeReplace hook);
    // Stand in for the renames (flags 0: a plain rename; else renameat2's)
    // and links of saveAs's replace, so that a test can act as a file system
    // that refuses them, or act between two of its steps; each returns -1
    // with errno set on failure. nullptr (the default): the system's calls.
    using RenameCall = int (*)(const char* from, const char* to, unsigned int flags);
    using LinkCall = int (*)(const char* from, const char* to);
    static void setFileCalls(RenameCall rename, LinkCall link);

private:
    friend class Biff8Writer;

    // The frame of both saves: the file's bytes, and a report of whatever
    // fails; write puts the bytes under the path and says why it could not.
    bool save(const QString& path, const QString& action,
              const std::function<QString(const QString&, const QByteArray&)>& write);
    // Notes a file of another program left under a hidden name; the reason told.
    QString reportLeftAside(const QString& hiddenName);

    SharedStrings strings_;  // before sheets_: every sheet refers to it
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    int shownSheet_ = 0;  // from 0
    QString errorString_;
    bool targetChanged_ = false;
    QString leftAside_;
    QString keptAside_;
};
