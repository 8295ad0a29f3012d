// The log's changes of file and worksheet: after 30 minutes, after an hour's
// last cycle, past the worksheet's row limit, and at the start of a new day.
#include <algorithm>
#include <limits>

#include "excel_log/log_internal.h"
#include "excel_log/workbook_log.h"
#include "excel_log/workbook.h"
#include "meter_link/main_window.h"
#include "platform/clock.h"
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

// The workbook as it stands is saved and goes on in a new worksheet.
void change_worksheet(MainWindow& window)
{
    using namespace excel_log;
    qCInfo(workbook_log, "worksheet %d full at row %.0f: worksheet %d begun", int(window.sheet_index),
           window.excel_row, int(window.sheet_index + 1));
    retry_unsaved_logs(window);
    const QString path = window.excel_address->text();
    if (!names_no_file(path))
        save_open_workbook_copy(window, save_path(path));
    window.sheet_index += 1;
    window.excel_sheet = window.excel_workbook->addWorksheet();
    window.excel_row = 0;
}

// The change points of the workbook open now, worked out again only when its
// start time or day is another: a check then reads no time zone.
const MainWindow::rotation_points& rotation_points_of(MainWindow& window)
{
    MainWindow::rotation_points& points = window.log_rotation_points;
    if (points.start_time != window.log_file_start_time) {
        points.start_time = window.log_file_start_time;
        points.start_minute = clock_minute(points.start_time.toMSecsSinceEpoch());
    }
    if (points.day != window.log_workbook_date) {
        points.day = window.log_workbook_date;
        // Its first moment and the next day's: a clock reading between the
        // two falls on this day.
        points.day_start_msecs = points.day.startOfDay().toMSecsSinceEpoch();
        points.day_end_msecs = points.day.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    return points;
}

void start_guard(MainWindow& window)
{
    window.rollover_guard = true;
    window.Timer3->setInterval(kGuardMs);
    window.Timer3->setEnabled(true);
}
}  // namespace

namespace excel_log {

void thirty_minute_check(MainWindow& window, qint64 now_msecs)
{
    if (!window.log_file_start_time.isValid())
        return;
    const qint64 minutes = clock_minute(now_msecs) - rotation_points_of(window).start_minute;
    window.log_minutes = int16_t(std::clamp<qint64>(minutes, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
    // At 30 minutes or more: a minute without a logged row must not keep the
    // workbook open for good.
    if (minutes < kMinutesPerWorkbook)
        return;
    qCInfo(workbook_log, "workbook open for %lld minutes: new workbook", static_cast<long long>(minutes));
    window.Timer1->setEnabled(false);
    window.closing_timing();
    window.save_and_close_log();
    window.excel_address->setLocked(false);
    window.excel_address->setText(window.log_file_name());
    window.log_file_start_time = clock_source::now();
    window.sheet_index = 1;
    window.create_excel_log();
    window.excel_address->setLocked(true);
    window.excel_row = 0;
    window.connection_start_timing();
    window.Timer1->setEnabled(true);
}

void new_worksheet_check(MainWindow& window, const log_page& page, int rows_to_write)
{
    if (window.excel_row > kRowsPerWorksheet && entry_name(window, page) == page.first_parameter)
        change_worksheet(window);
    else
        // Rows that would not fit the worksheet go to a new one even mid-cycle.
        make_room(window, rows_to_write);
}

void make_room(MainWindow& window, int rows)
{
    if (window.log_workbook_open() && window.excel_row + rows > Worksheet::kMaxRows)
        change_worksheet(window);
}

void hourly_change(MainWindow& window)
{
    qCInfo(workbook_log, "an hour is over: new workbook");
    window.hour_elapsed = false;
    window.Timer2->setEnabled(true);
    window.save_and_close_log();
    window.excel_address->setText(window.log_file_name());
    window.sheet_index = 1;
    window.excel_row = 1;
    window.create_excel_log();
    start_guard(window);
}

void midnight_check(MainWindow& window, qint64 now_msecs)
{
    // The workbook's day, not the second 00:00:00: a day whose first second
    // saw no call still gets its new workbook.
    if (window.rollover_guard || !window.log_workbook_open())
        return;
    const MainWindow::rotation_points& points = rotation_points_of(window);
    if (points.day.isValid() && now_msecs >= points.day_start_msecs && now_msecs < points.day_end_msecs)
        return;
    qCInfo(workbook_log, "a new day: new workbook");
    window.save_and_close_log();
    window.excel_address->setText(window.log_file_name());
    window.sheet_index = 1;
    window.create_excel_log();
    start_guard(window);
}

}  // namespace excel_log
