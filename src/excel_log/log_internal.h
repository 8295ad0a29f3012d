#pragma once
// Shared by the log's own files: the page table, cell writing and the saves.
#include <QDateTime>
#include <QString>
#include <memory>

class MainWindow;
class ReportList;
class Workbook;

namespace excel_log {

// What a page of polled values logs: its list, the names that open and close
// a poll cycle, and how far the time-out and exception rows walk down the list.
struct log_page {
    ReportList* list = nullptr;
    QString first_parameter;
    QString last_parameter;  // empty: the meter code has none
    int row_limit = 0;  // 0: the meter code has none, value_row stays
};

// The page whose values are logged now (pages 1, 4 and 5); false elsewhere.
bool page_for_values(const MainWindow& window, log_page& page);
// The page exception rows take their names from: 4, 5, and the 3x list for
// any other page.
log_page page_for_exceptions(const MainWindow& window);

// The name beside the value cell at value_row / value_column.
QString entry_name(const MainWindow& window, const log_page& page);
// value_row one row down while it is below the page's row limit.
void advance_value_row(MainWindow& window, const log_page& page);

// Cells of the row excel_row of excel_sheet; columns A = 1 .. E = 5.
enum class font { plain, bold, bold_12 };
void put_text(MainWindow& window, int column, const QString& text, font style = font::plain);
void put_number(MainWindow& window, int column, double number, font style);
void put_date(MainWindow& window, int column, const QDate& date, font style = font::plain);
void put_time(MainWindow& window, int column, const QTime& time, font style = font::plain);
// Adds 1 to excel_row: every writer does so before it writes a row.
void next_row(MainWindow& window);

// The rows both poll-cycle headers share ("Ip address:" .. "" / ""); the full
// header adds its column titles.
void write_short_cycle_header(MainWindow& window);

// The rotation checks of one call. rows_to_write bounds the rows the call is
// about to write, so no row falls past the worksheet's last. The 30-minute and
// midnight checks take the call's one reading of clock_source::now_msecs().
void thirty_minute_check(MainWindow& window, qint64 now_msecs);
void new_worksheet_check(MainWindow& window, const log_page& page, int rows_to_write);
// A new worksheet when `rows` more rows would not fit the current one.
void make_room(MainWindow& window, int rows);
void midnight_check(MainWindow& window, qint64 now_msecs);
// The change of file after the last parameter of a cycle once an hour is up.
void hourly_change(MainWindow& window);

// Where the path box's text saves: a relative path inside the log folder,
// an absolute one as typed.
QString save_path(const QString& box_text);

// The saves run away from the user-interface thread; their results come back
// as events. A closed workbook whose save fails waits in unsaved_logs for the
// next save point; a failure is reported to the operator (with a message box
// too when announce is set and no failure is reported yet).
void save_closed_workbook(MainWindow& window, std::unique_ptr<Workbook> workbook, const QString& path);
// Saves a copy of the open workbook, which stays open and goes on.
void save_open_workbook_copy(MainWindow& window, const QString& path, bool announce = true);
// Saves again the closed workbooks whose save failed.
void retry_unsaved_logs(MainWindow& window);
// Ends the report of a failure once nothing is left unsaved.
void update_save_report(MainWindow& window);
// A save point that saved everything ends the report of an earlier failure.
void clear_save_report(MainWindow& window);
// Shows the outstanding report in the 3x page's status box.
void show_save_report(MainWindow& window);
// Reports a problem of the log's files in the status box and, when it is the
// first one since all was saved, in a message box.
void report_log_problem(MainWindow& window, const QString& text, bool announce = true);

// A path the path box holds that names no file: empty or the bare log folder.
bool names_no_file(const QString& path);

// The log state of "no workbook open", as every close that ends a log leaves it.
void reset_log_state(MainWindow& window);

}  // namespace excel_log
