#include "platform/report_list.h"

#include <QHeaderView>

#include <algorithm>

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
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        const int index = indexOfTopLevelItem(item);
        if (index >= 0)
            emit itemClick(index + 1);
    });
}

void ReportList::clearColumns()
{
    clear();
    setColumnCount(0);
    setHeaderLabels({});
}

void ReportList::addColumn(const QString& caption, int width)
{
    const int column = QTreeWidget::columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, caption);
    setColumnWidth(column, width);
}

void ReportList::clearItems() { clear(); }

int ReportList::addItem(const QString& text)
{
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, text);
    return topLevelItemCount();
}

int ReportList::insertItem(int position, const QString& text)
{
    const int index = std::clamp(position, 1, topLevelItemCount() + 1) - 1;
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    insertTopLevelItem(index, item);
    return index + 1;
}

QTreeWidgetItem* ReportList::row(int index) const
{
    if (index < 1 || index > topLevelItemCount())
        return nullptr;
    return topLevelItem(index - 1);
}

QString ReportList::text(int rowIndex, int subItem) const
{
    const QTreeWidgetItem* item = row(rowIndex);
    if (!item || subItem < 0 || subItem >= columnCount())
        return {};
    return item->text(subItem);
}

bool ReportList::setText(int rowIndex, int subItem, const QString& text)
{
    QTreeWidgetItem* item = row(rowIndex);
    if (!item || subItem < 0 || subItem >= columnCount())
        return false;
    item->setText(subItem, text);
    return true;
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
