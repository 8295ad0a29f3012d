#pragma once
// A reader of saved workbooks that shares no code with the writer (freexl).
#include <QFile>
#include <QString>
#include <QStringList>

#include <freexl.h>

// A saved workbook as freexl reads it; rows and columns count from 1, as the
// log addresses them ("A12" is row 12, column 1).
class SavedWorkbook {
public:
    explicit SavedWorkbook(const QString& path)
    {
        status_ = freexl_open(QFile::encodeName(path).constData(), &handle_);
        if (status_ == FREEXL_OK)
            selectSheet(1);
    }
    ~SavedWorkbook()
    {
        if (handle_)
            freexl_close(handle_);
    }
    SavedWorkbook(const SavedWorkbook&) = delete;
    SavedWorkbook& operator=(const SavedWorkbook&) = delete;

    bool isOpen() const { return status_ == FREEXL_OK; }
    // A workbook that opens and has not one cell on any worksheet.
    bool holdsNoCell()
    {
        if (!isOpen())
            return false;
        for (int sheet = 1; sheet <= sheetCount(); ++sheet)
            if (!selectSheet(sheet) || rowCount() > 0)
                return false;
        return true;
    }
    int sheetCount() const
    {
        unsigned count = 0;
        freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count);
        return int(count);
    }
    bool selectSheet(int number)
    {
        return freexl_select_active_worksheet(handle_, quint16(number - 1)) == FREEXL_OK;
    }
    // The last row that holds a cell of the selected worksheet.
    int rowCount() const
    {
        unsigned rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle_, &rows, &columns);
        return int(rows);
    }
    int type(int row, int column) const { return value(row, column).type; }
    bool isNumber(int row, int column) const
    {
        const int kind = type(row, column);
        return kind == FREEXL_CELL_INT || kind == FREEXL_CELL_DOUBLE;
    }
    // The number a number cell holds; 0 for any other cell.
    double number(int row, int column) const
    {
        const FreeXL_CellValue cell = value(row, column);
        if (cell.type == FREEXL_CELL_INT)
            return double(cell.value.int_value);
        return cell.type == FREEXL_CELL_DOUBLE ? cell.value.double_value : 0.0;
    }
    // Texts as they are, dates as YYYY-MM-DD, times as HH:MM:SS, numbers in
    // decimal; "" for an empty cell.
    QString text(int row, int column) const
    {
        const FreeXL_CellValue cell = value(row, column);
        switch (cell.type) {
        case FREEXL_CELL_INT:
            return QString::number(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return QString::number(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return QString::fromUtf8(cell.value.text_value);
        default:
            return QString();
        }
    }
    // Columns A to E of a row.
    QStringList row(int row) const
    {
        QStringList cells;
        for (int column = 1; column <= 5; ++column)
            cells.append(text(row, column));
        return cells;
    }

private:
    FreeXL_CellValue value(int row, int column) const
    {
        FreeXL_CellValue cell{};
        cell.type = FREEXL_CELL_NULL;
        const unsigned rows = unsigned(rowCount());
        if (row < 1 || unsigned(row) > rows)
            return cell;
        freexl_get_cell_value(handle_, unsigned(row - 1), quint16(column - 1), &cell);
        return cell;
    }

    const void* handle_ = nullptr;
    int status_ = FREEXL_NULL_HANDLE;
};
