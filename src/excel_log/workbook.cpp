#include "excel_log/workbook.h"

#include "excel_log/biff8_writer.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include <fcntl.h>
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
    if (cells_.empty() || cells_.back().key() < key)
        return &cells_.emplace_back(emptyCell(key));
    // A value after a font for the cell just added.
    if (cells_.back().key() == key)
        return &cells_.back();
    const auto at = std::lower_bound(cells_.begin(), cells_.end(), key,
                                     [](const Cell& cell, quint32 k) { return cell.key() < k; });
    if (at != cells_.end() && at->key() == key)
        return &*at;
    return &*cells_.insert(at, emptyCell(key));
}

const Worksheet::Cell* Worksheet::find(int row, int column) const
{
    if (!inRange(row, column))
        return nullptr;
    const quint32 key = keyOf(row, column);
    const auto at = std::lower_bound(cells_.begin(), cells_.end(), key,
                                     [](const Cell& cell, quint32 k) { return cell.key() < k; });
    return at != cells_.end() && at->key() == key ? &*at : nullptr;
}

bool Worksheet::setText(int row, int column, const QString& text)
{
    if (!inRange(row, column) || text.size() > kMaxTextLength)
        return false;
    if (text.isEmpty()) {
        // A cell after the last one, in a row just begun, has nothing to empty.
        if (cells_.empty() || cells_.back().key() < keyOf(row, column))
            return true;
        const Cell* existing = find(row, column);
        if (!existing)
            return true;
        const auto at = cells_.begin() + (existing - cells_.data());
        if (!at->bold && at->pointSize == kDefaultPointSize)
            cells_.erase(at);
        else
            at->kind = CellKind::Empty;  // keeps its font, as a formatted blank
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

std::unique_ptr<Workbook> Workbook::copy() const
{
    auto duplicate = std::make_unique<Workbook>();
    duplicate->sheets_.clear();
    // The texts are shared with this workbook until either side adds one.
    duplicate->strings_ = strings_;
    for (const auto& sheet : sheets_) {
        auto sheetCopy = std::unique_ptr<Worksheet>(new Worksheet(sheet->name_, duplicate->strings_));
        sheetCopy->cells_ = sheet->cells_;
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
        errorString_ = QStringLiteral("Cannot %1 the workbook \"%2\": %3").arg(action, path, reason);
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

bool Workbook::saveAs(const QString& path)
{
    return save(path, QStringLiteral("save"), [](const QString& path, const QByteArray& bytes) -> QString {
        // QSaveFile writes beside the target, flushes it to disk and renames it
        // over the target on commit; an uncommitted file is removed.
        // Unbuffered, so that a write failing on a full disk fails here: a
        // buffered write would fail only at commit(), which ignores it.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return file.errorString();
        const qint64 written = file.write(bytes);
        if (written != bytes.size()) {
            // A short write (a full disk, a size limit) reports no error of
            // its own, and commit() would keep the truncated file.
            const QString error = file.error() != QFileDevice::NoError
                                      ? file.errorString()
                                      : QStringLiteral("only %1 of %2 bytes could be written (is the disk full?)")
                                            .arg(qMax<qint64>(written, 0))
                                            .arg(bytes.size());
            file.cancelWriting();
            return error;
        }
        if (!file.commit())
            return file.errorString();
        syncFolderOf(path);
        return {};
    });
}

bool Workbook::saveAsNew(const QString& path)
{
    return save(path, QStringLiteral("create"), [](const QString& path, const QByteArray& bytes) -> QString {
        // Written whole beside the target, then linked under its name: a link
        // never replaces a file, and a process killed part-way leaves no
        // part-written file under the name.
        const QFileInfo target(path);
        QTemporaryFile draft(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
        if (!draft.open())
            return draft.errorString();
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
