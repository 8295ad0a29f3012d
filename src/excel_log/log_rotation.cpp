// The log's changes of file and worksheet: after 30 minutes, after an hour's
// last cycle, past the worksheet's row limit, and at the start of a new day.
#include <algorithm>
#include <limits>

#include "excel_log/log_book.h"
#include "excel_log/workbook_log.h"
#include "excel_log/workbook.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"

namespace {
constexpr int kGuardMs = 1100;
}  // namespace

// The workbook as it stands is saved and goes on in a new worksheet.
void LogBook::change_worksheet()
{
    qCInfo(workbook_log, "worksheet %d full at row %.0f: worksheet %d begun", int(sheet_index_),
           excel_row_, int(sheet_index_ + 1));
    const QString path = w_.excel_address.text();
    retry_unsaved_logs(location_of(path));
    if (!names_no_file(path))
        save_open_workbook_copy(save_path(path));
    sheet_index_ += 1;
    excel_sheet_ = excel_workbook_->addWorksheet();
    excel_row_ = 0;
}

// The change points are worked out when the start time or the day is set: a
// check then reads no time zone.
void LogBook::set_log_file_start_time(const QDateTime& start)
{
    log_file_start_time_ = start;
    rotation_points& points = log_rotation_points_;
    points.timed = start.isValid();
    points.start_minute = points.timed ? clock_minute(start.toMSecsSinceEpoch()) : 0;
}

void LogBook::set_log_workbook_date(const QDate& day)
{
    log_workbook_date_ = day;
    rotation_points& points = log_rotation_points_;
    points.dated = day.isValid();
    // Its first moment and the next day's: a clock reading between the two
    // falls on this day.
    points.day_start_msecs = points.dated ? day.startOfDay().toMSecsSinceEpoch() : 0;
    points.day_end_msecs = points.dated ? day.addDays(1).startOfDay().toMSecsSinceEpoch() : 0;
}

void LogBook::start_guard()
{
    rollover_guard_ = true;
    w_.Timer3.setInterval(kGuardMs);
    w_.Timer3.setEnabled(true);
}

bool LogBook::guard_holds() const
{
    return w_.Timer3.isEnabled();
}

void LogBook::thirty_minutes_up(qint64 minutes)
{
    qCInfo(workbook_log, "workbook open for %lld minutes: new workbook", static_cast<long long>(minutes));
    w_.Timer1.setEnabled(false);
    closing_timing();
    save_and_close_log();
    w_.excel_address.setLocked(false);
    w_.excel_address.setText(log_file_name());
    set_log_file_start_time(clock_source::now());
    sheet_index_ = 1;
    create_excel_log();
    w_.excel_address.setLocked(true);
    excel_row_ = 0;
    connection_start_timing();
    w_.Timer1.setEnabled(true);
}

void LogBook::hourly_change()
{
    qCInfo(workbook_log, "an hour is over: new workbook");
    hour_elapsed_ = false;
    w_.Timer2.setEnabled(true);
    save_and_close_log();
    w_.excel_address.setText(log_file_name());
    sheet_index_ = 1;
    excel_row_ = 1;
    create_excel_log();
    start_guard();
}

void LogBook::new_day()
{
    qCInfo(workbook_log, "a new day: new workbook");
    save_and_close_log();
    w_.excel_address.setText(log_file_name());
    sheet_index_ = 1;
    create_excel_log();
    start_guard();
}
