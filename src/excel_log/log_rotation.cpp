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
constexpr qint64 kMinutesPerWorkbook = 30;
constexpr double kRowsPerWorksheet = 65000;
constexpr int kGuardMs = 1100;

// Whole clock minutes since the epoch: minute boundaries, whatever the seconds.
qint64 clock_minute(qint64 msecs_since_epoch)
{
    const qint64 seconds = msecs_since_epoch / 1000;
    return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}
}  // namespace

// The workbook as it stands is saved and goes on in a new worksheet.
void LogBook::change_worksheet()
{
    qCInfo(workbook_log, "worksheet %d full at row %.0f: worksheet %d begun", int(sheet_index_),
           excel_row_, int(sheet_index_ + 1));
    retry_unsaved_logs();
    const QString path = w_.excel_address.text();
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

void LogBook::thirty_minute_check(qint64 now_msecs)
{
    if (!log_rotation_points_.timed)
        return;
    const qint64 minutes = clock_minute(now_msecs) - log_rotation_points_.start_minute;
    log_minutes_ = int16_t(std::clamp<qint64>(minutes, std::numeric_limits<int16_t>::min(),
                                              std::numeric_limits<int16_t>::max()));
    // At 30 minutes or more: a minute without a logged row must not keep the
    // workbook open for good.
    if (minutes < kMinutesPerWorkbook)
        return;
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

void LogBook::new_worksheet_check(const log_page& page, int rows_to_write)
{
    if (excel_row_ > kRowsPerWorksheet && entry_name(page) == page.first_parameter)
        change_worksheet();
    else
        // Rows that would not fit the worksheet go to a new one even mid-cycle.
        make_room(rows_to_write);
}

void LogBook::make_room(int rows)
{
    if (log_workbook_open() && excel_row_ + rows > Worksheet::kMaxRows)
        change_worksheet();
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

void LogBook::midnight_check(qint64 now_msecs)
{
    // The workbook's day, not the second 00:00:00: a day whose first second
    // saw no call still gets its new workbook.
    if (rollover_guard_ || !log_workbook_open())
        return;
    const rotation_points& points = log_rotation_points_;
    if (points.dated && now_msecs >= points.day_start_msecs && now_msecs < points.day_end_msecs)
        return;
    qCInfo(workbook_log, "a new day: new workbook");
    save_and_close_log();
    w_.excel_address.setText(log_file_name());
    sheet_index_ = 1;
    create_excel_log();
    start_guard();
}
