#pragma once
// A report-view list: column headers, rows counted from 1, cells addressed by
// (row, sub-item) where sub-item 0 is the row's own text. Writing a cell raises
// no event; an index past the end is refused (false / empty text), never a crash.
// A cell written shows its new text at the next repaint of the changed cells,
// which comes at most every repaint_interval_ms however fast cells change.
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <optional>
#include <utility>
#include <vector>

class ReportList : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int repaint_interval_ms = 20;

    explicit ReportList(QWidget* parent = nullptr);

    void clearColumns();
    void addColumn(const QString& caption, int width);
    // Adds a column as wide as the list divided by `divisor`. Such columns
    // take their widths afresh for the width the list has when it is shown
    // and whenever that width changes (fitted to their texts again, if they
    // were), until the operator sizes a column: then the operator's widths stay.
    void addColumnByDivisor(const QString& caption, double divisor);
    int columnCount() const;

    // Widens each column too narrow for its header or its texts (and the
    // columns in `valueColumns` for `widestValue` too), taking the width from
    // columns that have more than their texts need, so that while it can the
    // list keeps within its visible width.
    void fitColumnsToText(const QList<int>& valueColumns, const QString& widestValue);
    // The width a column needs to show `text` whole.
    int widthForText(const QString& text) const;

    void clearItems();
    // Appends a row whose sub-item 0 is `text`; returns its 1-based index.
    int addItem(const QString& text);
    // Inserts a row at the 1-based `position` (rows from there on move down);
    // a position past the end appends. Returns the new row's index.
    int insertItem(int position, const QString& text);
    int itemCount() const { return topLevelItemCount(); }

    QString text(int row, int subItem) const;
    // The same text read in place, without a copy: good until the cell, or
    // any cell of a row not made by this list, is read or written again.
    const QString& textInPlace(int row, int subItem) const;
    bool setText(int row, int subItem, const QString& text);
    // The row last picked by the operator or by selectRow(); 0 when none.
    int selectedRow() const;
    void selectRow(int row);

signals:
    // The operator picked a row (1-based).
    void itemClick(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A row as this list makes it, its texts kept as written.
    class Row;

    // The columns added by a divisor, sized for the list's present width.
    void followWidth();
    void setOwnColumnWidth(int column, int width);

    // Per column, the divisor of the list's width (0: a width of its own).
    QList<double> divisors_;
    int dividedWidth_ = -1;     // the list's width the divided columns have
    bool operatorSized_ = false;
    bool sizingColumns_ = false;  // a column width the list sets itself
    std::optional<std::pair<QList<int>, QString>> fitted_;  // fitColumnsToText's last call

    QTreeWidgetItem* row(int index) const;
    // textInPlace for a cell of a row not made by this list (or past the
    // end), out of the way of the polled values' cells.
    [[gnu::noinline]] const QString& foreignTextInPlace(int rowIndex, int subItem) const;
    // The rows and the column count as the model last changed them: a cell is
    // read or written without asking the tree widget's model each time.
    void learnShape() const;

    mutable std::vector<QTreeWidgetItem*> rows_;
    mutable int columns_ = 0;
    mutable bool shapeKnown_ = false;
    // textInPlace's copy of a cell that keeps no text of its own.
    mutable QString readBack_;

    // The cells written since the last repaint, as a row range per column.
    void noteChangedCell(int rowIndex, int column);
    // Out of the way of the cells written in columns noted already.
    [[gnu::noinline]] void addChangedColumns(std::size_t count);
    void repaintChangedCells();
    struct RowRange {
        int first = -1;  // -1: no cell of the column changed
        int last = -1;
    };
    std::vector<RowRange> changedRows_;
    QTimer repaintTimer_;
    QElapsedTimer sinceRepaint_;
    // The context of the connections to the model and the header: the base
    // view deletes them only after this list's members are gone, and their
    // last signals must not reach them.
    QObject shapeWatch_;
};
