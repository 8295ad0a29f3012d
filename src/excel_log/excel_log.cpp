// The log workbook: its folder and names, its creation, the session blocks,
// the saves and the closes.
#include <QDir>
#include <QFileInfo>

#include "excel_log/log_internal.h"
#include "excel_log/workbook.h"
#include "meter_link/main_window.h"
#include "platform/clock.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"

namespace {
constexpr int kHourTickMs = 36000;
const QString kLogFolderName = QStringLiteral("TARVEX_LOG_FILES");
const QString kReportTitle = QStringLiteral("Read Only (3x) Register");

bool in_log_folder(const QString& path)
{
    return QFileInfo(path).absolutePath() == QFileInfo(MainWindow::log_folder()).absoluteFilePath();
}
}  // namespace

void MainWindow::WorkbookRelease::operator()(Workbook* workbook) const
{
    delete workbook;
}

QString MainWindow::log_folder()
{
    return QDir::homePath() + QLatin1Char('/') + kLogFolderName;
}

QString MainWindow::log_folder_text()
{
    return log_folder() + QLatin1Char('/');
}

QString MainWindow::log_file_name()
{
    // One reading of the clock: a name made at midnight carries the new date.
    const QString stem = log_folder_text() + clock_source::now().toString(QStringLiteral("MM.dd.yyyy_HH.mm.ss"));
    QString name = stem + QStringLiteral(".xls");
    // Two workbooks started in one second must not overwrite each other.
    for (int n = 2; log_names_used.contains(name) || QFileInfo::exists(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".xls");
    log_names_used.append(name);
    return name;
}

void MainWindow::create_excel_log()
{
    // A workbook still open is saved first, never dropped.
    if (log_workbook_open())
        save_and_close_log();
    excel_workbook.reset(new Workbook);
    excel_sheet = excel_workbook->worksheet(sheet_index);
    if (!excel_sheet)
        excel_sheet = excel_workbook->worksheet(1);
    log_workbook_date = clock_source::now().date();
    Timer2->setInterval(kHourTickMs);
    Timer2->setEnabled(true);
    query_count = 1;
    logging_off = false;
    if (!QDir().mkpath(log_folder()))
        excel_log::report_log_problem(
            *this, QStringLiteral("Cannot create the log folder \"%1\": the log cannot be saved there.")
                       .arg(QDir::toNativeSeparators(log_folder())));
}

void MainWindow::connection_start_timing()
{
    using namespace excel_log;
    if (!log_workbook_open())
        return;
    const QDateTime now = clock_source::now();
    next_row(*this);
    put_text(*this, 1, QStringLiteral("Connection Established Timing"), font::bold);
    next_row(*this);
    put_text(*this, 1, QStringLiteral("Start Date:"), font::bold);
    put_date(*this, 2, now.date(), font::bold);
    next_row(*this);
    put_text(*this, 1, QStringLiteral("Start Time:"), font::bold);
    put_time(*this, 2, now.time(), font::bold);
    session_block_open = true;
}

void MainWindow::closing_timing()
{
    using namespace excel_log;
    // An end block only closes a start block: none at the head of a workbook.
    if (!log_workbook_open() || !session_block_open)
        return;
    const QDateTime now = clock_source::now();
    next_row(*this);
    put_text(*this, 1, QString());
    put_text(*this, 2, QString());
    next_row(*this);
    put_text(*this, 1, QStringLiteral("Connection Termination Timing"), font::bold);
    next_row(*this);
    put_text(*this, 1, QStringLiteral("Stop Date:"), font::bold);
    put_date(*this, 2, now.date(), font::bold);
    next_row(*this);
    put_text(*this, 1, QStringLiteral("Stop Time:"), font::bold);
    put_time(*this, 2, now.time(), font::bold);
    next_row(*this);
    put_text(*this, 1, QString());
    put_text(*this, 2, QString());
    next_row(*this);
    session_block_open = false;
}

void MainWindow::excel_address_Change()
{
    log_name_edited = true;
    ipaddress_check_for_3x->hide();
    // A save that failed stays in view until the log is saved.
    if (!log_save_report.isEmpty())
        excel_log::show_save_report(*this);
}

void MainWindow::save_and_close_log()
{
    using namespace excel_log;
    bool all_saved = save_unsaved_logs(*this);
    if (log_workbook_open()) {
        excel_sheet = nullptr;
        QString path = excel_address->text();
        if (names_no_file(path))
            path = log_file_name();
        WorkbookHolder workbook = std::move(excel_workbook);
        if (!save_workbook(*this, *workbook, path)) {
            unsaved_logs.push_back({path, std::move(workbook)});
            all_saved = false;
        }
    }
    if (all_saved)
        clear_save_report(*this);
}

void MainWindow::close_log_workbook()
{
    closing_timing();
    save_and_close_log();
    excel_log::reset_log_state(*this);
}

namespace excel_log {

bool names_no_file(const QString& path)
{
    return path.isEmpty() || path == MainWindow::log_folder_text();
}

void reset_log_state(MainWindow& window)
{
    window.excel_sheet = nullptr;
    window.logging_off = true;
    window.create_log_pending = true;
    window.sheet_index = 1;
    window.excel_row = 1.0;
    window.query_count = 1;
    window.log_name_edited = false;
    window.log_session_open = false;
    window.log_session_marker = 0;
    window.hour_elapsed = false;
    window.session_block_open = false;
}

bool save_workbook(MainWindow& window, Workbook& workbook, const QString& path, bool announce)
{
    // The log folder may have gone since the workbook was started.
    if (in_log_folder(path))
        QDir().mkpath(MainWindow::log_folder());
    if (workbook.saveAs(path))
        return true;
    report_log_problem(window,
                       QStringLiteral("LOG NOT SAVED. %1. The log is kept and saved again at the next save.")
                           .arg(workbook.errorString()),
                       announce);
    return false;
}

bool save_unsaved_logs(MainWindow& window)
{
    auto& unsaved = window.unsaved_logs;
    for (auto it = unsaved.begin(); it != unsaved.end();) {
        bool saved = save_workbook(window, *it->workbook, it->path);
        // A place outside the log folder that keeps failing: the log folder.
        if (!saved && !in_log_folder(it->path))
            saved = save_workbook(window, *it->workbook, window.log_file_name());
        it = saved ? unsaved.erase(it) : it + 1;
    }
    return unsaved.empty();
}

void show_save_report(MainWindow& window)
{
    window.ipaddress_check_for_3x->setText(window.log_save_report);
    window.ipaddress_check_for_3x->setEnabled(true);
    window.ipaddress_check_for_3x->show();
}

void report_log_problem(MainWindow& window, const QString& text, bool announce)
{
    const bool first = window.log_save_report.isEmpty();
    window.log_save_report = text;
    show_save_report(window);
    if (first && announce)
        message_box::show(text, kReportTitle);
}

void clear_save_report(MainWindow& window)
{
    if (window.log_save_report.isEmpty())
        return;
    if (window.ipaddress_check_for_3x->text() == window.log_save_report) {
        window.ipaddress_check_for_3x->setText(QString());
        window.ipaddress_check_for_3x->hide();
    }
    window.log_save_report.clear();
}

}  // namespace excel_log
