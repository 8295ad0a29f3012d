#include "excel_log/workbook.h"

#include "excel_log/biff8_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Day serials count from 1900-01-01 = 1 and, as spreadsheets do, take 1900
// for a leap year: from 1900-03-01 on they run one ahead of the calendar.
constexpr int kSecondsPerDay = 24 * 60 * 60;

bool hasDateSerial(const QDate& date)
{
    return date.isValid() && date >= QDate(1900, 1, 1) && date <= QDate(9999, 12, 31);
}

double dateSerial(const QDate& date)
{
    const qint64 days = QDate(1899, 12, 31).daysTo(date);
    return double(date >= QDate(1900, 3, 1) ? days + 1 : days);
}

// After a rename the file's new name is safe from a power cut only once the
// folder is flushed too. A folder that cannot be flushed is no failure of the
// save: the file itself is complete either way.
void syncFolderOf(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

// A new file gets what any program's new file gets: 0666 less the umask. The
// umask can only be read by setting it, and a file created by the saving
// thread in between would get the mode set meanwhile: it is read once, as the
// program loads, on the main thread and before any other thread runs.
const mode_t newFileMode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode_t(0666 & ~mask);
}();

std::atomic<Workbook::BeforeReplace> beforeReplace{nullptr};
std::atomic<Workbook::RenameCall> renameCall{nullptr};
std::atomic<Workbook::LinkCall> linkCall{nullptr};

// A rename (flags 0) or renameat2 with flags; -1 with errno on failure.
int renameFile(const QByteArray& from, const QByteArray& to, unsigned int flags)
{
    if (const Workbook::RenameCall call = renameCall.load())
        return call(from.constData(), to.constData(), flags);
    if (flags == 0)
        return ::rename(from.constData(), to.constData());
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags);
}

int linkFile(const QByteArray& from, const QByteArray& to)
{
    if (const Workbook::LinkCall call = linkCall.load())
        return call(from.constData(), to.constData());
    return ::link(from.constData(), to.constData());
}

// A file open for reading while it lives, and held by this process: a run
// that looks for files left in mid-save leaves alone what a save holds.
// Nothing to open (an empty path), or a file that cannot be opened, is a
// file not open.
class OpenFile {
public:
    explicit OpenFile(const QByteArray& path)
    {
        if (path.isEmpty())
            return;
        descriptor_ = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor_ >= 0)
            ::flock(descriptor_, LOCK_EX | LOCK_NB);
    }
    ~OpenFile()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

// The file holds a whole compound file, as a save writes it: its header, and
// every sector the header names for the file's tables (which come last)
// within the file. A draft cut short by the end of its process is not.
bool wholeCompoundFile(int descriptor, off_t size)
{
    constexpr int kSector = 512;
    unsigned char header[kSector];
    if (size < 2 * kSector || ::pread(descriptor, header, kSector, 0) != kSector)
        return false;
    static const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (std::memcmp(header, signature, sizeof signature) != 0)
        return false;
    const auto u16 = [&](int at) { return quint32(header[at]) | quint32(header[at + 1]) << 8; };
    const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    if (u16(0x1E) != 9)  // sectors of 512 bytes
        return false;
    const auto inFile = [&](quint32 sector) { return sector < 0xFFFFFFFA && kSector + (off_t(sector) + 1) * kSector <= size; };
    const quint32 tableSectors = u32(0x2C);
    if (tableSectors == 0 || !inFile(u32(0x30)))
        return false;
    for (quint32 i = 0; i < std::min<quint32>(tableSectors, 109); ++i)
        if (!inFile(u32(0x4C + 4 * int(i))))
            return false;
    return u32(0x48) == 0 || inFile(u32(0x44));
}

// A file system without renameat2's flags: network shares, FAT, many FUSE ones.
bool flagsRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Renames `from` to `to` only while `to` names nothing: 0, or why not
// (EEXIST: something is there). Without renameat2's flags a link takes the
// name, as it never replaces either; without links too (FAT) the name is
// looked at right before a plain rename, which narrows the window to the two
// calls but cannot close it.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameFile(from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!flagsRefused(errno))
        return errno;
    if (linkFile(from, to) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS && errno != EXDEV)
        return errno;
    struct stat there {};
    if (::lstat(to.constData(), &there) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return renameFile(from, to, 0) == 0 ? 0 : errno;
}

// The pattern of a save's draft, hidden beside the target. A name that leaves
// no room for the draft's longer one is told as too long (creating the draft
// would say only that there is no such file); empty then, with why in `error`.
QString draftPattern(const QFileInfo& target, QString* error)
{
    const QString name = QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX");
    const long limit = ::pathconf(QFile::encodeName(target.absolutePath()).constData(), _PC_NAME_MAX);
    if (QFile::encodeName(name).size() > (limit > 0 ? limit : NAME_MAX)) {
        *error = QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
        return QString();
    }
    return target.absolutePath() + QLatin1Char('/') + name;
}

// The file a save to path writes: a symbolic link stays, the file it leads
// to is the one replaced.
QFileInfo saveTarget(const QString& path)
{
    QFileInfo target(path);
    for (int depth = 0; depth < 40 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target;
}

QString failureText(const QString& action, const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot %1 the workbook \"%2\": %3").arg(action, path, reason);
}

QDate dateFromSerial(double serial)
{
    const qint64 days = qint64(std::floor(serial));
    return days >= 61 ? QDate(1899, 12, 30).addDays(days) : QDate(1899, 12, 31).addDays(days);
}
}  // namespace

quint32 SharedStrings::intern(const QString& text)
{
    recent_text& recent = recent_[recentSlot(text)];
    if (recent.text.constData() == text.constData() && recent.text.size() == text.size() && !text.isEmpty())
        return recent.id;
    quint32 id;
    const auto found = ids_.constFind(text);
    if (found != ids_.constEnd()) {
        id = found.value();
    } else {
        id = quint32(strings_.size());
        strings_.append(text);
        ids_.insert(text, id);
    }
    recent = {text, id};
    return id;
}

Worksheet::Worksheet(QString name, SharedStrings& strings) : name_(std::move(name)), strings_(strings) {}

Worksheet::Cell* Worksheet::placeCell(quint32 key)
{
    // A value after a font for the cell just added: the last cell, before next_.
    if (!chunks_.empty() && next_[-1].key() == key && !chunks_.back().shared)
        return next_ - 1;
    const std::size_t count = cellCount();
    const std::size_t place = count == 0 || cellAtPlace(count - 1).key() < key ? count : placeOf(key);
    if (place < count && cellAtPlace(place).key() == key)
        return writableCell(place);
    return insertCell(place, key);
}

std::size_t Worksheet::cellCount() const
{
    if (chunks_.empty())
        return 0;
    return (chunks_.size() - 1) * kChunkCells + std::size_t(next_ - chunks_.back().chunk->cells);
}

std::size_t Worksheet::placeOf(quint32 key) const
{
    std::size_t first = 0;
    std::size_t end = cellCount();
    while (first < end) {
        const std::size_t middle = first + (end - first) / 2;
        if (cellAtPlace(middle).key() < key)
            first = middle + 1;
        else
            end = middle;
    }
    return first;
}

Worksheet::Cell* Worksheet::writableCell(std::size_t place)
{
    const std::size_t index = place / kChunkCells;
    ChunkRef& ref = chunks_[index];
    if (ref.shared) {
        const std::size_t count = cellCount();
        const bool last = index + 1 == chunks_.size();
        auto own = std::make_shared_for_overwrite<Chunk>();
        std::copy_n(ref.chunk->cells, last ? count - index * kChunkCells : kChunkCells, own->cells);
        ref = {std::move(own), false};
        if (last)
            setRoom(count);
    }
    return &ref.chunk->cells[place % kChunkCells];
}

Worksheet::Cell* Worksheet::insertCell(std::size_t place, quint32 key)
{
    const std::size_t count = cellCount();
    if (count % kChunkCells == 0) {
        chunks_.push_back({std::make_shared_for_overwrite<Chunk>(), false});
        setRoom(count);
    }
    // Every cell from place on moves one on, the last of a full chunk to the
    // start of the next.
    const std::size_t firstChunk = place / kChunkCells;
    const std::size_t lastChunk = count / kChunkCells;
    for (std::size_t chunk = lastChunk + 1; chunk-- > firstChunk;) {
        Cell* cells = writableCell(chunk * kChunkCells);
        const std::size_t from = chunk == firstChunk ? place % kChunkCells : 0;
        std::size_t end = chunk == lastChunk ? count % kChunkCells : kChunkCells;
        if (end == kChunkCells)
            chunks_[chunk + 1].chunk->cells[0] = cells[--end];
        std::copy_backward(cells + from, cells + end, cells + end + 1);
    }
    setRoom(count + 1);
    Cell* cell = writableCell(place);
    *cell = emptyCell(key);
    return cell;
}

void Worksheet::eraseCell(std::size_t place)
{
    const std::size_t count = cellCount();
    const std::size_t lastChunk = (count - 1) / kChunkCells;
    for (std::size_t chunk = place / kChunkCells; chunk <= lastChunk; ++chunk) {
        Cell* cells = writableCell(chunk * kChunkCells);
        const std::size_t from = chunk == place / kChunkCells ? place % kChunkCells : 0;
        const std::size_t end = chunk == lastChunk ? (count - 1) % kChunkCells + 1 : kChunkCells;
        std::copy(cells + from + 1, cells + end, cells + from);
        if (chunk < lastChunk)
            cells[kChunkCells - 1] = chunks_[chunk + 1].chunk->cells[0];
    }
    if ((count - 1) % kChunkCells == 0)
        chunks_.pop_back();
    setRoom(count - 1);
}

void Worksheet::setRoom(std::size_t count)
{
    if (chunks_.empty()) {
        next_ = roomEnd_ = nullptr;
        return;
    }
    const ChunkRef& last = chunks_.back();
    Cell* const cells = last.chunk->cells;
    next_ = cells + (count - (chunks_.size() - 1) * kChunkCells);
    roomEnd_ = last.shared || next_ == cells ? next_ : cells + kChunkCells;
}

void Worksheet::shareCellsWith(Worksheet& other)
{
    const std::size_t count = cellCount();
    for (ChunkRef& ref : chunks_)
        ref.shared = true;
    setRoom(count);
    other.chunks_ = chunks_;
    other.setRoom(count);
}

const Worksheet::Cell* Worksheet::find(int row, int column) const
{
    if (!inRange(row, column))
        return nullptr;
    const quint32 key = keyOf(row, column);
    const std::size_t place = placeOf(key);
    if (place == cellCount())
        return nullptr;
    const Cell& cell = cellAtPlace(place);
    return cell.key() == key ? &cell : nullptr;
}

bool Worksheet::setText(int row, int column, const QString& text)
{
    if (!inRange(row, column) || text.size() > kMaxTextLength)
        return false;
    if (text.isEmpty()) {
        // A cell after the last one, in a row just begun, has nothing to empty.
        const std::size_t count = cellCount();
        const quint32 key = keyOf(row, column);
        if (count == 0 || cellAtPlace(count - 1).key() < key)
            return true;
        const std::size_t place = placeOf(key);
        if (cellAtPlace(place).key() != key)
            return true;
        const Cell& existing = cellAtPlace(place);
        if (!existing.bold && existing.pointSize == kDefaultPointSize)
            eraseCell(place);
        else
            writableCell(place)->kind = CellKind::Empty;  // keeps its font, as a formatted blank
        return true;
    }
    const quint32 id = strings_.intern(text);
    Cell* cell = cellAt(row, column);
    cell->kind = CellKind::Text;
    cell->stringId = id;
    return true;
}

bool Worksheet::setDate(int row, int column, const QDate& date)
{
    if (!hasDateSerial(date))
        return false;
    return setSerial(row, column, CellKind::Date, dateSerial(date));
}

bool Worksheet::setTime(int row, int column, const QTime& time)
{
    if (!time.isValid())
        return false;
    const int seconds = time.msecsSinceStartOfDay() / 1000;
    return setSerial(row, column, CellKind::Time, double(seconds) / kSecondsPerDay);
}

bool Worksheet::setBold(int row, int column)
{
    if (!inRange(row, column))
        return false;
    cellAt(row, column)->bold = true;
    return true;
}

bool Worksheet::setFontSize(int row, int column, int points)
{
    if (!inRange(row, column) || points < 1 || points > kMaxPointSize)
        return false;
    cellAt(row, column)->pointSize = quint16(points);
    return true;
}

CellContent Worksheet::cell(int row, int column) const
{
    CellContent content;
    const Cell* cell = find(row, column);
    if (!cell)
        return content;
    content.kind = cell->kind;
    content.bold = cell->bold;
    content.pointSize = cell->pointSize;
    switch (cell->kind) {
    case CellKind::Empty:
        break;
    case CellKind::Text:
        content.text = strings_.at(cell->stringId);
        break;
    case CellKind::Number:
        content.number = cell->number;
        break;
    case CellKind::Date:
        content.number = cell->number;
        content.date = dateFromSerial(cell->number);
        break;
    case CellKind::Time:
        content.number = cell->number;
        content.time = QTime(0, 0).addSecs(int(std::lround(cell->number * kSecondsPerDay)));
        break;
    }
    return content;
}

Workbook::Workbook()
{
    addWorksheet();
}

Workbook::~Workbook() = default;

Worksheet* Workbook::worksheet(int number)
{
    return number >= 1 && number <= worksheetCount() ? sheets_[number - 1].get() : nullptr;
}

const Worksheet* Workbook::worksheet(int number) const
{
    return number >= 1 && number <= worksheetCount() ? sheets_[number - 1].get() : nullptr;
}

std::unique_ptr<Workbook> Workbook::copy()
{
    auto duplicate = std::make_unique<Workbook>();
    duplicate->sheets_.clear();
    // The texts are shared with this workbook until either side adds one.
    duplicate->strings_ = strings_;
    for (const auto& sheet : sheets_) {
        auto sheetCopy = std::unique_ptr<Worksheet>(new Worksheet(sheet->name_, duplicate->strings_));
        sheet->shareCellsWith(*sheetCopy);
        duplicate->sheets_.push_back(std::move(sheetCopy));
    }
    duplicate->shownSheet_ = shownSheet_;
    return duplicate;
}

Worksheet* Workbook::addWorksheet()
{
    const QString name = QStringLiteral("Sheet%1").arg(sheets_.size() + 1);
    sheets_.push_back(std::unique_ptr<Worksheet>(new Worksheet(name, strings_)));
    shownSheet_ = int(sheets_.size()) - 1;
    return sheets_.back().get();
}

bool Workbook::save(const QString& path, const QString& action,
                    const std::function<QString(const QString&, const QByteArray&)>& write)
{
    errorString_.clear();
    const auto fail = [&](const QString& reason) {
        errorString_ = failureText(action, path, reason);
        return false;
    };
    // Runs inside UI event handlers and on the save thread: nothing may escape from here.
    try {
        if (path.isEmpty())
            return fail(QStringLiteral("no file name given"));
        QString reason;
        if (!Biff8Writer::withFileBytes(*this, &reason, [&](const QByteArray& bytes) { reason = write(path, bytes); }))
            return fail(reason);
        return reason.isEmpty() || fail(reason);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("not enough memory"));
    } catch (const std::exception& error) {
        return fail(QString::fromLocal8Bit(error.what()));
    }
}

bool Workbook::saveAs(const QString& path, const FileStamp* expected, FileStamp* written)
{
    targetChanged_ = false;
    leftAside_.clear();
    keptAside_.clear();
    return save(path, QStringLiteral("save"), [&](const QString& path, const QByteArray& bytes) -> QString {
        // A symbolic link stays: the file it leads to is the one replaced.
        const QFileInfo target = saveTarget(path);
        const QString final = target.filePath();
        if (target.isDir())
            return QStringLiteral("Filename refers to a directory");
        // Nothing but a regular file is ever replaced: not a FIFO, nor a device.
        if (const FileStamp there = FileStamp::of(final); there.exists && !there.regular) {
            targetChanged_ = true;
            return QStringLiteral("it is not a regular file");
        }
        if (target.exists() && !target.isWritable())
            return QStringLiteral("Existing file %1 is not writable").arg(final);

        // Written whole beside the target and flushed to the disk, then
        // renamed over it; a draft that does not get there is removed.
        QString tooLong;
        const QString pattern = draftPattern(target, &tooLong);
        if (pattern.isEmpty())
            return tooLong;
        QTemporaryFile draft(pattern);
        if (!draft.open())
            return draft.errorString();
        const int fd = draft.handle();
        // Held by this save: a run that looks for files left in mid-save
        // leaves it alone.
        ::flock(fd, LOCK_EX | LOCK_NB);
        // The replaced file's mode stays; a new file gets that of any new file.
        struct stat earlier {};
        const bool replaces = ::stat(QFile::encodeName(final).constData(), &earlier) == 0;
        ::fchmod(fd, replaces ? mode_t(earlier.st_mode & 07777) : newFileMode);
        // One write at a time, so that a full disk or a size limit fails
        // here and is told as such.
        qint64 done = 0;
        int writeError = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                writeError = wrote < 0 ? errno : 0;
                break;
            }
            done += wrote;
        }
        if (done != bytes.size())
            return QStringLiteral("only %1 of %2 bytes could be written (%3)")
                .arg(done)
                .arg(bytes.size())
                .arg(writeError != 0 ? QString::fromLocal8Bit(std::strerror(writeError))
                                     : QStringLiteral("is the disk full?"));
        if (::fsync(fd) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        // A rename keeps the inode and its size, and nearly everywhere its
        // time; the bytes written are known wherever it does not.
        FileStamp saved = FileStamp::ofOpen(fd);
        saved.digest = FileStamp::digestOf(bytes);

        // The look at the target, then the replace, which takes out only
        // what the look found: a name still free is taken only if it stays
        // so, and a file there is swapped with the draft in one step and
        // swapped back if it is not the one looked at. Of two writers, the
        // second finds the first one's file.
        const QByteArray from = QFile::encodeName(draft.fileName());
        const QByteArray to = QFile::encodeName(final);
        FileStamp present = FileStamp::of(final);
        // The file found is held open until the save ends: its inode number
        // stays the same meanwhile on every file system, and no run that
        // looks for files left in mid-save takes it for one.
        const OpenFile held(present.exists && present.regular ? to : QByteArray());
        if (held.isOpen())
            present = FileStamp::ofOpen(held.descriptor());
        // What the file found holds, where that is known.
        QByteArray presentDigest;
        if (expected && present.exists) {
            if (!(present == *expected) && !FileStamp::sameBytes(*expected, present, held.descriptor())) {
                targetChanged_ = true;
                return QStringLiteral("the file was changed by another program");
            }
            presentDigest = expected->digest;
        }
        if (present.exists && !present.regular) {
            targetChanged_ = true;
            return QStringLiteral("it is not a regular file");
        }
        // The file found, still under the name `now` stamps: the same inode,
        // with the same time or, where a rename gave it a new one, the bytes
        // the look found.
        const auto stillTheOneFound = [&](const FileStamp& now) {
            if (now == present)
                return true;
            if (!held.isOpen() || presentDigest.isEmpty() || now.device != present.device ||
                now.inode != present.inode)
                return false;
            FileStamp found = present;
            found.digest = presentDigest;
            return FileStamp::sameBytes(found, now, held.descriptor());
        };
        if (const BeforeReplace hook = beforeReplace.load())
            hook(final);
        const auto takeFreeName = [&]() -> QString {
            const int error = renameNoReplace(from, to);
            if (error == EEXIST) {
                targetChanged_ = true;
                return QStringLiteral("another program created the file");
            }
            return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
        };
        QString failure;
        if (!present.exists) {
            failure = takeFreeName();
        } else if (renameFile(from, to, RENAME_EXCHANGE) == 0) {
            if (!stillTheOneFound(FileStamp::ofEntry(draft.fileName()))) {
                // Not the file looked at: it goes back, and the draft is
                // removed only when it is the draft that came back.
                const bool back = renameFile(from, to, RENAME_EXCHANGE) == 0 &&
                                  FileStamp::ofEntry(draft.fileName()) == saved;
                draft.setAutoRemove(back);
                targetChanged_ = true;
                if (!back)
                    return reportLeftAside(draft.fileName());
                return QStringLiteral("the file was changed by another program");
            }
            ::unlink(from.constData());  // the file looked at, now under the draft's name
        } else if (errno == ENOENT) {
            failure = takeFreeName();  // gone since the look
        } else if (!flagsRefused(errno)) {
            return QString::fromLocal8Bit(std::strerror(errno));
        } else {
            // No swap here: the file there is moved aside to a hidden name of
            // the save's own and looked at again; the draft then takes the
            // name while it stays free, and the old file goes only once the
            // draft is in. A file put there between the look and the move
            // aside goes back.
            if (presentDigest.isEmpty() && held.isOpen()) {
                // Its bytes, read while its stamp stays as the look found it.
                presentDigest = FileStamp::digestOfOpen(held.descriptor());
                if (!(FileStamp::ofOpen(held.descriptor()) == present)) {
                    targetChanged_ = true;
                    return QStringLiteral("the file was changed by another program");
                }
            }
            QTemporaryFile aside(pattern);
            if (!aside.open())
                return aside.errorString();
            aside.close();
            const QByteArray asideName = QFile::encodeName(aside.fileName());
            if (renameFile(to, asideName, 0) != 0) {
                if (errno != ENOENT)
                    return QString::fromLocal8Bit(std::strerror(errno));
                failure = takeFreeName();  // gone since the look
            } else if (!stillTheOneFound(FileStamp::ofEntry(aside.fileName()))) {
                targetChanged_ = true;
                const int back = renameNoReplace(asideName, to);
                aside.setAutoRemove(false);  // the name is no longer the save's
                if (back != 0)
                    return reportLeftAside(aside.fileName());
                return QStringLiteral("the file was changed by another program");
            } else {
                // Saved: the old file goes. Otherwise it stays: back under
                // its name, or, where another program's file took the name or
                // it cannot go back, under its hidden one, which the report
                // names.
                failure = takeFreeName();
                if (!failure.isEmpty()) {
                    aside.setAutoRemove(false);
                    if (targetChanged_ || renameNoReplace(asideName, to) != 0) {
                        if (targetChanged_)
                            keptAside_ = aside.fileName();
                        failure += QStringLiteral("; the file there before is left as \"%1\"").arg(aside.fileName());
                    }
                }
            }
        }
        if (!failure.isEmpty())
            return failure;
        draft.setAutoRemove(false);
        if (written)
            *written = saved;
        syncFolderOf(final);
        return {};
    });
}

namespace {
// The name of the file whose save's temporary files are named as `name`
// is (".NAME.XXXXXX"); empty for any other name.
QString savedNameOf(const QString& name)
{
    constexpr qsizetype kRandom = 6;
    if (name.size() < kRandom + 3 || !name.startsWith(QLatin1Char('.')) ||
        name.at(name.size() - kRandom - 1) != QLatin1Char('.'))
        return QString();
    for (const QChar c : QStringView(name).last(kRandom))
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return QString();
    return name.sliced(1, name.size() - kRandom - 2);
}

constexpr QDir::Filters kLeftFiles = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;

// What saves to target left beside it, the biggest put back under its name
// where that is free.
std::vector<Workbook::LeftInMidSave> takeBackLeftBeside(const QFileInfo& target)
{
    std::vector<Workbook::LeftInMidSave> result;
    struct Found {
        QString name;
        int descriptor;
        FileStamp stamp;
    };
    std::vector<Found> found;
    const QDir folder(target.absolutePath());
    for (const QString& name : folder.entryList(kLeftFiles)) {
        if (savedNameOf(name) != target.fileName())
            continue;
        const QString full = folder.filePath(name);
        const int descriptor =
            ::open(QFile::encodeName(full).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0)
            continue;
        const FileStamp stamp = FileStamp::ofOpen(descriptor);
        // A save under way holds its files; one held otherwise is no save's.
        if (stamp.regular && ::flock(descriptor, LOCK_SH | LOCK_NB) == 0 &&
            wholeCompoundFile(descriptor, stamp.size))
            found.push_back({full, descriptor, stamp});
        else
            ::close(descriptor);
    }
    // The biggest first: of two saves of one log, the later one.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.stamp.size != b.stamp.size ? a.stamp.size > b.stamp.size : a.stamp.modifiedNs > b.stamp.modifiedNs;
    });
    const QByteArray final = QFile::encodeName(target.filePath());
    for (const Found& file : found) {
        const bool putBack = result.empty() && !FileStamp::ofEntry(target.filePath()).exists &&
                             renameNoReplace(QFile::encodeName(file.name), final) == 0;
        result.push_back({file.name, putBack, target.filePath()});
    }
    if (!result.empty() && result.front().putBack)
        syncFolderOf(target.filePath());
    for (const Found& file : found)
        ::close(file.descriptor);
    return result;
}
}  // namespace

std::vector<Workbook::LeftInMidSave> Workbook::takeBackLeftInMidSave(const QString& path)
{
    if (path.isEmpty())
        return {};
    return takeBackLeftBeside(saveTarget(path));
}

std::vector<Workbook::LeftInMidSave> Workbook::takeBackLeftInMidSaveIn(const QString& folder)
{
    std::vector<LeftInMidSave> result;
    const QDir dir(folder);
    QStringList targets;
    for (const QString& name : dir.entryList({QStringLiteral(".*")}, kLeftFiles))
        if (const QString saved = savedNameOf(name); !saved.isEmpty())
            targets.append(saved);
    targets.removeDuplicates();
    for (const QString& name : targets) {
        // A save to a symbolic link's name writes beside the file it leads to.
        const QFileInfo target(dir.filePath(name));
        if (target.isSymLink())
            continue;
        for (LeftInMidSave& left : takeBackLeftBeside(target))
            result.push_back(std::move(left));
    }
    return result;
}

QString Workbook::reportLeftAside(const QString& hiddenName)
{
    // Never left there without a word: the report says where it is.
    leftAside_ = hiddenName;
    return QStringLiteral("the file was changed by another program, and that program's file could not be put "
                          "back: it is left as \"%1\"")
        .arg(hiddenName);
}

void Workbook::setFileCalls(RenameCall rename, LinkCall link)
{
    renameCall.store(rename);
    linkCall.store(link);
}

QString Workbook::nameWithoutRoom(const QString& path)
{
    QString tooLong;
    if (path.isEmpty() || !draftPattern(QFileInfo(path), &tooLong).isEmpty())
        return QString();
    return failureText(QStringLiteral("save"), path, tooLong);
}

void Workbook::setBeforeReplace(BeforeReplace hook)
{
    beforeReplace.store(hook);
}

bool Workbook::saveAsNew(const QString& path)
{
    return save(path, QStringLiteral("create"), [](const QString& path, const QByteArray& bytes) -> QString {
        // Written whole beside the target, then linked under its name: a link
        // never replaces a file, and a process killed part-way leaves no
        // part-written file under the name.
        const QFileInfo target(path);
        QString tooLong;
        const QString pattern = draftPattern(target, &tooLong);
        if (pattern.isEmpty())
            return tooLong;
        QTemporaryFile draft(pattern);
        if (!draft.open())
            return draft.errorString();
        // A temporary file is its owner's alone; the log file is not. Where
        // the file system keeps no modes this fails, and nothing is lost.
        ::fchmod(draft.handle(), newFileMode);
        if (draft.write(bytes) != bytes.size() || !draft.flush())
            return draft.error() != QFileDevice::NoError ? draft.errorString() : QStringLiteral("the disk is full");
        if (::link(QFile::encodeName(draft.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
            return {};
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV)
            return QString::fromLocal8Bit(std::strerror(errno));

        // A file system without links: the file is created, never replaced,
        // and filled at once.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return file.errorString();
        if (file.write(bytes) != bytes.size()) {
            const QString error = file.errorString();
            file.remove();
            return error;
        }
        return {};
    });
}
