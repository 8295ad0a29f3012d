#include "platform/report_list.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>

#include <algorithm>
#include <cstring>

// Writing a text through the tree widget item wraps it in a QVariant, compares
// it with the old one as variants, and raises a model signal that the list
// only blocks: a Row keeps its texts as plain strings instead, and the list
// repaints the cells written itself. What the view reads is the same.
namespace {
// The text of a cell never written, read in place.
const QString kNeverWritten;
}  // namespace

class ReportList::Row final : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    explicit Row(const QString& firstText) : QTreeWidgetItem(kType) { setCellText(0, firstText); }

    // A cell never written reads as a null text.
    QString cellText(int column) const
    {
        return column >= 0 && std::size_t(column) < texts_.size() ? texts_[std::size_t(column)] : QString();
    }

    // cellText without a copy; a cell never written reads as a null text.
    const QString& cellTextInPlace(int column) const
    {
        return column >= 0 && std::size_t(column) < texts_.size() ? texts_[std::size_t(column)] : kNeverWritten;
    }

    // False when the cell reads as `text` already (an empty text over a cell
    // never written included).
    bool setCellText(int column, const QString& text)
    {
        if (column < 0)
            return false;
        const std::size_t at = std::size_t(column);
        if (at < texts_.size()) {
            if (sameText(texts_[at], text))
                return false;
        } else {
            if (text.isEmpty())
                return false;
            addColumns(at + 1);
        }
        store(texts_[at], text);
        written_[at] = true;
        return true;
    }

    QVariant data(int column, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QTreeWidgetItem::data(column, role);
        if (column < 0 || std::size_t(column) >= written_.size() || !written_[std::size_t(column)])
            return {};
        return texts_[std::size_t(column)];
    }

    // A text written past the list (none is, today) shows as the list's own.
    void setData(int column, int role, const QVariant& value) override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole) {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        if (!setCellText(column, value.toString()))
            return;
        if (auto* list = qobject_cast<ReportList*>(treeWidget())) {
            const int index = list->indexOfTopLevelItem(this);
            if (index >= 0)
                list->noteChangedCell(index, column);
        }
    }

    QTreeWidgetItem* clone() const override
    {
        auto* copy = new Row(*this);
        return copy;
    }

private:
    Row(const Row&) = default;

    // Out of the way of the writes of cells the row has already.
    [[gnu::noinline]] void addColumns(std::size_t count)
    {
        texts_.resize(count);
        written_.resize(count);
    }

    // A polled value changes a cell again and again: its characters are
    // copied into the cell's own buffer when no other string shares it,
    // without a new allocation, rather than sharing the text written.
    static void store(QString& cell, const QString& text)
    {
        if (text.isEmpty() || !cell.isDetached()) {
            cell = text;
            return;
        }
        const qsizetype size = text.size();
        if (cell.size() != size)
            cell.resize(size);
        std::memcpy(cell.data(), text.constData(), std::size_t(size) * sizeof(QChar));
    }

    // QString's == without its call, for the short texts of values: from the
    // last character on, as a value read again differs in its last digits
    // first.
    static bool sameText(const QString& a, const QString& b)
    {
        if (a.size() != b.size())
            return false;
        const QChar* x = a.constData();
        const QChar* y = b.constData();
        for (qsizetype i = a.size() - 1; i >= 0; --i)
            if (x[i] != y[i])
                return false;
        return true;
    }

    std::vector<QString> texts_;
    std::vector<bool> written_;
};

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    repaintTimer_.setObjectName(QStringLiteral("repaintTimer"));
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, &ReportList::repaintChangedCells);
    sinceRepaint_.start();

    // Any change of rows or columns, whoever makes it, is learnt afresh (the
    // view repaints what such a change moves itself).
    const auto forgetShape = [this] {
        shapeKnown_ = false;
        changedRows_.clear();
    };
    QAbstractItemModel* rows = model();
    const QObject* watch = &shapeWatch_;
    connect(rows, &QAbstractItemModel::rowsInserted, watch, forgetShape);
    connect(rows, &QAbstractItemModel::rowsRemoved, watch, forgetShape);
    connect(rows, &QAbstractItemModel::rowsMoved, watch, forgetShape);
    connect(rows, &QAbstractItemModel::columnsInserted, watch, forgetShape);
    connect(rows, &QAbstractItemModel::columnsRemoved, watch, forgetShape);
    connect(rows, &QAbstractItemModel::columnsMoved, watch, forgetShape);
    connect(rows, &QAbstractItemModel::modelReset, watch, forgetShape);
    connect(rows, &QAbstractItemModel::layoutChanged, watch, forgetShape);
    // A column width the list did not set itself is the operator's.
    connect(header(), &QHeaderView::sectionResized, watch, [this] {
        if (!sizingColumns_)
            operatorSized_ = true;
    });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        const int index = indexOfTopLevelItem(item);
        if (index >= 0)
            emit itemClick(index + 1);
    });
}

void ReportList::clearColumns()
{
    const QScopedValueRollback own(sizingColumns_, true);
    clear();
    setColumnCount(0);
    setHeaderLabels({});
    divisors_.clear();
    dividedWidth_ = -1;
    operatorSized_ = false;
    fitted_.reset();
}

void ReportList::addColumn(const QString& caption, int width)
{
    const QScopedValueRollback own(sizingColumns_, true);
    const int column = QTreeWidget::columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, caption);
    setColumnWidth(column, width);
    divisors_.resize(column + 1);
}

void ReportList::addColumnByDivisor(const QString& caption, double divisor)
{
    addColumn(caption, int(width() / divisor));
    divisors_.back() = divisor;
    dividedWidth_ = width();
}

void ReportList::setOwnColumnWidth(int column, int width)
{
    const QScopedValueRollback own(sizingColumns_, true);
    setColumnWidth(column, width);
}

void ReportList::followWidth()
{
    if (operatorSized_ || dividedWidth_ < 0 || width() == dividedWidth_)
        return;
    dividedWidth_ = width();
    const int columns = std::min(int(divisors_.size()), QTreeWidget::columnCount());
    for (int c = 0; c < columns; ++c)
        if (divisors_[c] > 0)
            setOwnColumnWidth(c, int(width() / divisors_[c]));
    if (fitted_) {
        const auto [valueColumns, widestValue] = *fitted_;  // the fit keeps its own copy
        fitColumnsToText(valueColumns, widestValue);
    }
}

void ReportList::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    followWidth();
}

void ReportList::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    followWidth();
}

int ReportList::widthForText(const QString& text) const
{
    // The item delegate keeps this margin on either side of a cell's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void ReportList::fitColumnsToText(const QList<int>& valueColumns, const QString& widestValue)
{
    fitted_.emplace(valueColumns, widestValue);
    const int columns = columnCount();
    QList<int> widths(columns), needs(columns);
    for (int c = 0; c < columns; ++c) {
        widths[c] = columnWidth(c);
        needs[c] = widthForText(headerItem()->text(c).trimmed());
        if (valueColumns.contains(c))
            needs[c] = std::max(needs[c], widthForText(widestValue));
    }
    for (int r = 0; r < topLevelItemCount(); ++r)
        for (int c = 0; c < columns; ++c)
            needs[c] = std::max(needs[c], widthForText(topLevelItem(r)->text(c)));

    int total = 0, shortfall = 0, spare = 0;
    for (int c = 0; c < columns; ++c) {
        total += widths[c];
        shortfall += std::max(0, needs[c] - widths[c]);
        spare += std::max(0, widths[c] - needs[c]);
    }
    // The width inside the frame, less a vertical scroll bar the rows may need.
    const int visible = width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int take = std::min(spare, std::max(0, total + shortfall - visible));
    if (shortfall == 0 && take == 0)
        return;
    // Each column with room to give gives its share of what is taken.
    int taken = 0, spare_seen = 0;
    for (int c = 0; c < columns; ++c) {
        if (needs[c] > widths[c]) {
            setOwnColumnWidth(c, needs[c]);
            continue;
        }
        const int room = widths[c] - needs[c];
        if (room == 0 || spare == 0)
            continue;
        spare_seen += room;
        const int share = int(qint64(take) * spare_seen / spare) - taken;
        taken += share;
        setOwnColumnWidth(c, widths[c] - share);
    }
}

void ReportList::clearItems() { clear(); }

int ReportList::addItem(const QString& text)
{
    addTopLevelItem(new Row(text));
    return topLevelItemCount();
}

int ReportList::insertItem(int position, const QString& text)
{
    const int index = std::clamp(position, 1, topLevelItemCount() + 1) - 1;
    insertTopLevelItem(index, new Row(text));
    return index + 1;
}

void ReportList::learnShape() const
{
    const int count = topLevelItemCount();
    rows_.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        rows_[std::size_t(i)] = topLevelItem(i);
    columns_ = QTreeWidget::columnCount();
    shapeKnown_ = true;
}

int ReportList::columnCount() const
{
    if (!shapeKnown_)
        learnShape();
    return columns_;
}

QTreeWidgetItem* ReportList::row(int index) const
{
    if (!shapeKnown_)
        learnShape();
    if (index < 1 || index > int(rows_.size()))
        return nullptr;
    return rows_[std::size_t(index - 1)];
}

QString ReportList::text(int rowIndex, int subItem) const
{
    // The log reads two cells for every value: the shape is checked once.
    if (!shapeKnown_)
        learnShape();
    if (rowIndex < 1 || rowIndex > int(rows_.size()) || subItem < 0 || subItem >= columns_)
        return {};
    const QTreeWidgetItem* item = rows_[std::size_t(rowIndex - 1)];
    if (!item)
        return {};
    if (item->type() == Row::kType)
        return static_cast<const Row*>(item)->cellText(subItem);
    return item->text(subItem);
}

const QString& ReportList::textInPlace(int rowIndex, int subItem) const
{
    if (!shapeKnown_)
        learnShape();
    if (rowIndex >= 1 && rowIndex <= int(rows_.size()) && subItem >= 0 && subItem < columns_) {
        const QTreeWidgetItem* item = rows_[std::size_t(rowIndex - 1)];
        if (item && item->type() == Row::kType)
            return static_cast<const Row*>(item)->cellTextInPlace(subItem);
    }
    return foreignTextInPlace(rowIndex, subItem);
}

const QString& ReportList::foreignTextInPlace(int rowIndex, int subItem) const
{
    readBack_ = text(rowIndex, subItem);
    return readBack_;
}

bool ReportList::setText(int rowIndex, int subItem, const QString& text)
{
    // A polled value writes a cell: the shape is checked once.
    if (!shapeKnown_)
        learnShape();
    if (rowIndex < 1 || rowIndex > int(rows_.size()) || subItem < 0 || subItem >= columns_)
        return false;
    QTreeWidgetItem* item = rows_[std::size_t(rowIndex - 1)];
    if (!item)
        return false;
    if (item->type() == Row::kType) {
        if (static_cast<Row*>(item)->setCellText(subItem, text))
            noteChangedCell(rowIndex - 1, subItem);
        return true;
    }
    if (item->text(subItem) == text)
        return true;
    {
        // The view would repaint the cell at once, for every cell written:
        // the cells changed are repainted together instead.
        const QSignalBlocker quiet(model());
        item->setText(subItem, text);
    }
    noteChangedCell(rowIndex - 1, subItem);
    return true;
}

void ReportList::noteChangedCell(int rowIndex, int column)
{
    // A range is noted only with the repaint timer started, and the repaint
    // clears every range: a cell inside one is on its way already.
    if (std::size_t(column) < changedRows_.size()) {
        const RowRange& noted = changedRows_[std::size_t(column)];
        if (noted.first <= rowIndex && rowIndex <= noted.last)
            return;
    }
    if (changedRows_.size() <= std::size_t(column))
        addChangedColumns(std::size_t(column) + 1);
    RowRange& range = changedRows_[std::size_t(column)];
    range.first = range.first < 0 ? rowIndex : std::min(range.first, rowIndex);
    range.last = std::max(range.last, rowIndex);
    if (!repaintTimer_.isActive())
        repaintTimer_.start(int(std::max<qint64>(0, repaint_interval_ms - sinceRepaint_.elapsed())));
}

void ReportList::addChangedColumns(std::size_t count)
{
    changedRows_.resize(count);
}

void ReportList::repaintChangedCells()
{
    sinceRepaint_.restart();
    for (std::size_t column = 0; column < changedRows_.size(); ++column) {
        const RowRange range = changedRows_[column];
        const QTreeWidgetItem* first = row(range.first + 1);
        const QTreeWidgetItem* last = row(range.last + 1);
        if (!first || !last)
            continue;
        viewport()->update(visualItemRect(first).united(visualItemRect(last)) &
                           QRect(columnViewportPosition(int(column)), 0, columnWidth(int(column)),
                                 viewport()->height()));
    }
    changedRows_.clear();
}

void ReportList::paintEvent(QPaintEvent* event)
{
    const QRegion& region = event->region();
    if (region.rectCount() <= 1) {
        QTreeWidget::paintEvent(event);
        return;
    }
    // Given several rectangles at once (the cells changed in several columns)
    // the tree view paints every row they cross across its whole width; one
    // rectangle at a time it paints only the cells each one crosses.
    executeDelayedItemsLayout();
    QPainter painter(viewport());
    for (const QRect& rect : region) {
        painter.setClipRect(rect);
        drawTree(&painter, QRegion(rect));
    }
}

int ReportList::selectedRow() const
{
    const QTreeWidgetItem* item = currentItem();
    return item ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) + 1 : 0;
}

void ReportList::selectRow(int rowIndex)
{
    if (QTreeWidgetItem* item = row(rowIndex))
        setCurrentItem(item);
}
