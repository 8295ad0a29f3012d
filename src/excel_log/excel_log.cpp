// The log workbook: its folder and names, its creation, the session blocks,
// the saves and the closes.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "excel_log/biff8_writer.h"
#include "excel_log/log_internal.h"
#include "excel_log/log_saver.h"
#include "excel_log/workbook_log.h"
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

enum class reservation { made, taken, impossible };

// What a name's file holds from its reservation until the log's first save
// fills it: a workbook without a cell, which opens like any other, so that a
// tool killed before that save leaves no file that nothing opens.
const QByteArray& reservation_bytes()
{
    static const QByteArray bytes = Biff8Writer::fileBytes(Workbook(), nullptr);
    return bytes;
}

// Takes a name by creating its file, which must not exist yet.
reservation reserve(const QString& name)
{
    if (Workbook().saveAsNew(name))
        return reservation::made;
    // A disk without room even for that: an empty file holds the name, so
    // that no other tool saves under it; the first save with room fills it.
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return reservation::made;
    return QFileInfo::exists(name) ? reservation::taken : reservation::impossible;
}

// Gives a reserved name back: its file goes while no save has filled it.
void release_name(MainWindow& window, const QString& name)
{
    window.log_names_reserved.removeAll(name);
    QFile file(name);
    const qint64 size = file.size();
    if (size != 0 && size != reservation_bytes().size())
        return;
    if (size != 0) {
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != reservation_bytes())
            return;
        file.close();
    }
    file.remove();
}

MainWindow::WorkbookHolder hold(std::unique_ptr<Workbook> workbook)
{
    return MainWindow::WorkbookHolder(workbook.release());
}

QString not_saved_text(const QString& error)
{
    return QStringLiteral("LOG NOT SAVED. %1. The log is kept and saved again at the next save.").arg(error);
}

enum class attempt { first, again, in_log_folder };

// What every save does first: the log folder may have gone since the
// workbook was started, and the save fills the name's file, which is then no
// longer a mere reservation.
void prepare_target(MainWindow& window, const QString& path)
{
    if (in_log_folder(path))
        QDir().mkpath(MainWindow::log_folder());
    window.log_names_reserved.removeAll(path);
}

void start_save(MainWindow& window, std::unique_ptr<Workbook> workbook, const QString& path, attempt kind,
                const QString& own_path);

// The result of a closed workbook's save. One that failed again at its own
// place outside the log folder goes to the log folder under a fresh name;
// one that still fails waits for the next save point under its own path.
void closed_workbook_saved(MainWindow& window, LogSaver::Result& result, attempt kind, const QString& own_path)
{
    using namespace excel_log;
    if (result.saved) {
        qCInfo(workbook_log, "saved %s", qUtf8Printable(result.path));
        update_save_report(window);
        return;
    }
    qCInfo(workbook_log, "not saved %s: %s", qUtf8Printable(result.path), qUtf8Printable(result.error));
    report_log_problem(window, not_saved_text(result.error));
    if (kind == attempt::again && !in_log_folder(own_path)) {
        start_save(window, std::move(result.workbook), window.log_file_name(), attempt::in_log_folder, own_path);
        return;
    }
    if (kind == attempt::in_log_folder)
        release_name(window, result.path);
    qCInfo(workbook_log, "workbook kept unsaved until the next save: %s", qUtf8Printable(own_path));
    window.unsaved_logs.push_back({own_path, hold(std::move(result.workbook))});
    window.log_save_timer->setEnabled(true);
}

void start_save(MainWindow& window, std::unique_ptr<Workbook> workbook, const QString& path, attempt kind,
                const QString& own_path)
{
    qCInfo(workbook_log, "save of a closed workbook begun%s: %s",
           kind == attempt::again ? " again" : kind == attempt::in_log_folder ? " in the log folder" : "",
           qUtf8Printable(path));
    prepare_target(window, path);
    window.log_saver->save(std::move(workbook), path, [&window, kind, own_path](LogSaver::Result& result) {
        closed_workbook_saved(window, result, kind, own_path);
    });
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
    // Two workbooks started in one second, by this tool or another one running
    // beside it, must not overwrite each other: a name is taken by creating its
    // file, and a name already taken gets the next suffix. Where no file can be
    // created at all, the name is given untaken; its save reports why.
    QDir().mkpath(log_folder());
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem + QStringLiteral(".xls")
                                    : stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".xls");
        if (log_names_used.contains(name))
            continue;
        const reservation taken = reserve(name);
        if (taken == reservation::taken)
            continue;
        qCInfo(workbook_log, "workbook named %s%s", qUtf8Printable(name),
               taken == reservation::made ? "" : " (no file could be created for it)");
        log_names_used.append(name);
        if (taken == reservation::made)
            log_names_reserved.append(name);
        return name;
    }
}

void MainWindow::finish_log_saves()
{
    log_saver->finish();
}

void MainWindow::log_save_timer_Timer()
{
    using namespace excel_log;
    if (!log_workbook_open() && unsaved_logs.empty()) {
        log_save_timer->setEnabled(false);
        return;
    }
    retry_unsaved_logs(*this);
    // Only while the box is locked: an unlocked one may hold half a typed path.
    const QString path = excel_address->text();
    if (log_workbook_open() && log_rows_unsaved && open_log_saves_pending == 0 && excel_address->isReadOnly() &&
        !names_no_file(path))
        save_open_workbook_copy(*this, save_path(path));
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
    ++log_workbook_serial;
    qCInfo(workbook_log, "workbook created");
    log_rows_unsaved = false;
    open_log_save_failed = false;
    log_save_timer->setEnabled(true);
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
    make_room(*this, 3);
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
    // Five rows written; the sixth is only skipped.
    make_room(*this, 5);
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
    // A name taken for the log and left before anything was saved under it
    // is given back.
    const QString now_named = excel_log::save_path(excel_address->text());
    for (const QString& name : QStringList(log_names_reserved))
        if (name != now_named)
            release_name(*this, name);
    // A save that failed stays in view until the log is saved.
    if (!log_save_report.isEmpty())
        excel_log::show_save_report(*this);
}

void MainWindow::save_and_close_log()
{
    using namespace excel_log;
    retry_unsaved_logs(*this);
    if (!log_workbook_open())
        return;
    excel_sheet = nullptr;
    QString path = excel_address->text();
    if (names_no_file(path))
        path = log_file_name();
    // The workbook itself goes to the save: a big one costs nothing here.
    save_closed_workbook(*this, std::unique_ptr<Workbook>(excel_workbook.release()), save_path(path));
    log_rows_unsaved = false;
    open_log_save_failed = false;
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

QString save_path(const QString& box_text)
{
    if (box_text.isEmpty() || QDir::isAbsolutePath(box_text))
        return box_text;
    return QDir(MainWindow::log_folder()).filePath(box_text);
}

void save_closed_workbook(MainWindow& window, std::unique_ptr<Workbook> workbook, const QString& path)
{
    start_save(window, std::move(workbook), path, attempt::first, path);
}

void save_open_workbook_copy(MainWindow& window, const QString& path, bool announce)
{
    qCInfo(workbook_log, "save of the open workbook begun: %s", qUtf8Printable(path));
    prepare_target(window, path);
    window.log_rows_unsaved = false;
    ++window.open_log_saves_pending;
    const int serial = window.log_workbook_serial;
    window.log_saver->save(window.excel_workbook->copy(), path, [&window, serial, announce](LogSaver::Result& result) {
        --window.open_log_saves_pending;
        // The workbook was closed since: its own save tells how it went.
        if (serial != window.log_workbook_serial || !window.log_workbook_open()) {
            qCInfo(workbook_log, "%s %s, a workbook closed since", result.saved ? "saved" : "not saved",
                   qUtf8Printable(result.path));
            update_save_report(window);
            return;
        }
        window.open_log_save_failed = !result.saved;
        if (result.saved) {
            qCInfo(workbook_log, "saved %s", qUtf8Printable(result.path));
            update_save_report(window);
            return;
        }
        qCInfo(workbook_log, "not saved %s: %s", qUtf8Printable(result.path), qUtf8Printable(result.error));
        window.log_rows_unsaved = true;  // the next tick tries again
        report_log_problem(window, not_saved_text(result.error), announce);
    });
}

void retry_unsaved_logs(MainWindow& window)
{
    std::vector<MainWindow::UnsavedLog> unsaved;
    unsaved.swap(window.unsaved_logs);
    for (MainWindow::UnsavedLog& log : unsaved)
        start_save(window, std::unique_ptr<Workbook>(log.workbook.release()), log.path, attempt::again, log.path);
}

void update_save_report(MainWindow& window)
{
    if (window.log_saver->pending() == 0 && window.unsaved_logs.empty() && !window.open_log_save_failed)
        clear_save_report(window);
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
