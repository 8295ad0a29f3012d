// The log book's workbook: its folder and names, its creation, what a session,
// the hour's tick and the window's close do to it, the session blocks, the
// saves and the closes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <cstdio>

#include "excel_log/biff8_writer.h"
#include "excel_log/log_book.h"
#include "excel_log/workbook_log.h"
#include "excel_log/workbook.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/report_list.h"

namespace {
constexpr int kHourTickMs = 36000;
const QString kLogFolderName = QStringLiteral("TARVEX_LOG_FILES");

bool in_log_folder(const QString& path)
{
    return QFileInfo(path).absolutePath() == QFileInfo(LogBook::log_folder()).absoluteFilePath();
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

// The stamp of a file just made holding `bytes`, with their digest while it
// has their size: its saves know it by its bytes where its inode number does
// not last (FAT through FUSE), as they know the file a save wrote.
FileStamp stamp_of_made(const QString& name, const QByteArray& bytes)
{
    FileStamp stamp = FileStamp::of(name);
    if (stamp.exists && stamp.size == bytes.size())
        stamp.digest = FileStamp::digestOf(bytes);
    return stamp;
}

// Takes a name by creating its file, which must not exist yet; *made: the
// stamp of the file made.
reservation reserve(const QString& name, FileStamp* made)
{
    if (Workbook().saveAsNew(name)) {
        *made = stamp_of_made(name, reservation_bytes());
        return reservation::made;
    }
    // A disk without room even for that: an empty file holds the name, so
    // that no other tool saves under it; the first save with room fills it.
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *made = stamp_of_made(name, QByteArray());
        return reservation::made;
    }
    return QFileInfo::exists(name) ? reservation::taken : reservation::impossible;
}

struct taken_name {
    QString name;
    reservation taken;
    // What the name's saves expect there: the file made, or nothing.
    FileStamp stamp;
};

// The first of stem + extension, stem_2 + extension, ... that is not in
// `used` and that no file holds, taken by creating its file (or the first
// one not in `used` where no file can be created there).
taken_name take_free_name(const QString& stem, const QString& extension, const QStringList& used)
{
    for (int n = 1;; ++n) {
        const QString name =
            n == 1 ? stem + extension : stem + QLatin1Char('_') + QString::number(n) + extension;
        if (used.contains(name))
            continue;
        FileStamp made;
        const reservation taken = reserve(name, &made);
        if (taken != reservation::taken)
            return {name, taken, made};
    }
}

QString folder_of(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

LogBook::WorkbookHolder hold(std::unique_ptr<Workbook> workbook)
{
    return LogBook::WorkbookHolder(workbook.release());
}

QString not_saved_text(const QString& error)
{
    return QStringLiteral("LOG NOT SAVED. %1. The log is kept and saved again at the next save.").arg(error);
}

void tell_standard_error(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// An end's save that went to the log folder in place of the log's own path.
QString saved_elsewhere_text(const QString& own_path, const QString& saved_path)
{
    return QStringLiteral("The log \"%1\" is saved as \"%2\".").arg(own_path, saved_path);
}

// A save that found another program's file in place of the one it expected,
// or a Location that CONNECT found holding what the log may not replace.
QString moved_text(const QString& own_path, const QString& saved_path, bool saved_there_before, bool at_connect)
{
    if (at_connect)
        return QStringLiteral("LOG MOVED. \"%1\" is not a file the log may replace: the log is saved as \"%2\".")
            .arg(own_path, saved_path);
    return saved_there_before
               ? QStringLiteral("LOG MOVED. \"%1\" was changed by another program since the log was last saved "
                                "there: the log is saved as \"%2\".")
                     .arg(own_path, saved_path)
               : QStringLiteral("LOG MOVED. \"%1\" was written by another program after CONNECT: the log is "
                                "saved as \"%2\".")
                     .arg(own_path, saved_path);
}
}  // namespace

// Gives a reserved name back: its file goes while no save has filled it.
void LogBook::release_name(const QString& name)
{
    log_names_reserved_.removeAll(name);
    QFile file(name);
    const qint64 size = file.size();
    if (size != 0 && size != reservation_bytes().size())
        return;
    if (size != 0) {
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != reservation_bytes())
            return;
        file.close();
    }
    // A file under the name from now on is another program's.
    if (file.remove())
        log_saver_->expect(name, FileStamp());
}

// What every save does first: the log folder may have gone since the
// workbook was started, and the save fills the name's file, which is then no
// longer a mere reservation.
void LogBook::prepare_target(const QString& path)
{
    if (in_log_folder(path))
        QDir().mkpath(LogBook::log_folder());
    log_names_reserved_.removeAll(path);
}

// The result of a closed workbook's save. A failure is reported only once
// the workbook has its next place (a save under way, or the unsaved logs):
// the program may end while the box that reports it waits, and that end
// saves only what it finds.
void LogBook::closed_workbook_saved(LogSaver::Result& result, attempt kind, const QString& own_path,
                                    const QString& location)
{
    if (result.saved) {
        qCInfo(workbook_log, "saved %s", qUtf8Printable(result.path));
        saved_paths_.insert(result.path);
        if ((unattended_ || closing_) && result.path != own_path)
            tell_saved_elsewhere(own_path, result.path);
        update_save_report();
        return;
    }
    qCInfo(workbook_log, "not saved %s: %s", qUtf8Printable(result.path), qUtf8Printable(result.error));
    if (result.changed) {
        // The other program's file stays; the log takes a fresh name.
        if (unattended_)
            unattended_failures_.push_back({own_path, result.error});
        tell_left_aside(result);
        const QString fresh = log_file_name();
        start_save(std::move(result.workbook), fresh, attempt::in_log_folder, own_path, location);
        note_moved_log(result.path, fresh);
        return;
    }
    const QString error = result.error;
    keep_closed_workbook(result, kind, own_path, location);
    report_save_failure(own_path, error);
}

// One that failed again at its own place outside the log folder goes to the
// log folder under a fresh name; one that still fails there goes to the
// folder of the Location the open workbook is saved to, when that is another
// one: the operator may have entered it because the old folder cannot be
// written. One that still fails waits for the next save point under its own
// path.
void LogBook::keep_closed_workbook(LogSaver::Result& result, attempt kind, const QString& own_path,
                                   const QString& location)
{
    if (kind == attempt::again && !in_log_folder(own_path)) {
        start_save(std::move(result.workbook), log_file_name(), attempt::in_log_folder, own_path, location);
        return;
    }
    if (kind == attempt::in_log_folder || kind == attempt::at_location)
        release_name(result.path);
    // Given back, the name at the Location is its own again at the next try,
    // not a "_2" one beside no other.
    if (kind == attempt::at_location)
        log_names_used_.removeAll(result.path);
    if ((kind == attempt::again || kind == attempt::in_log_folder) && !location.isEmpty() &&
        !in_log_folder(location) && folder_of(location) != folder_of(own_path)) {
        const QString name = name_at_location(own_path, location);
        if (!name.isEmpty()) {
            start_save(std::move(result.workbook), name, attempt::at_location, own_path, location);
            return;
        }
    }
    qCInfo(workbook_log, "workbook kept unsaved until the next save: %s", qUtf8Printable(own_path));
    unsaved_logs_.push_back({own_path, hold(std::move(result.workbook))});
    log_save_timer_->setEnabled(true);
}

QString LogBook::name_at_location(const QString& own_path, const QString& location)
{
    const QString own_name = QFileInfo(own_path).fileName();
    const QString extension = QStringLiteral(".xls");
    const bool has_extension = own_name.endsWith(extension, Qt::CaseInsensitive);
    const QString stem = QDir(folder_of(location)).filePath(has_extension ? own_name.chopped(4) : own_name);
    // Never the open workbook's own target.
    const taken_name taken = take_free_name(stem, has_extension ? own_name.right(4) : QString(),
                                            QStringList(log_names_used_) << location);
    if (taken.taken != reservation::made)
        return QString();
    log_names_used_.append(taken.name);
    log_names_reserved_.append(taken.name);
    log_saver_->expect(taken.name, taken.stamp);
    return taken.name;
}

void LogBook::start_save(std::unique_ptr<Workbook> workbook, const QString& path, attempt kind,
                        const QString& own_path, const QString& location)
{
    qCInfo(workbook_log, "save of a closed workbook begun%s: %s",
           kind == attempt::again           ? " again"
           : kind == attempt::in_log_folder ? " in the log folder"
           : kind == attempt::at_location   ? " in the Location's folder"
                                            : "",
           qUtf8Printable(path));
    prepare_target(path);
    log_saver_->save(std::move(workbook), path, [this, kind, own_path, location](LogSaver::Result& result) {
        closed_workbook_saved(result, kind, own_path, location);
    });
}

void LogBook::WorkbookRelease::operator()(Workbook* workbook) const
{
    delete workbook;
}

LogBook::LogBook(Wiring wiring)
    : w_(std::move(wiring)),
      log_saver_(std::make_unique<LogSaver>()),
      harmonics_page_{&w_.ListView3, QStringLiteral("VR Harmonic-1"), QStringLiteral("IB Harmonic-31"), 62},
      energy_page_{&w_.ListView4, QStringLiteral("Active Energy Import"), QStringLiteral("Old Appaent Energy"), 20}
{
    // Twice a minute: with a save under way at a tick, at most a minute is unsaved.
    log_save_timer_ = new IntervalTimer(QStringLiteral("log_save_timer"), 30000, false, &w_.owner);
    QObject::connect(log_save_timer_, &IntervalTimer::Timer, log_save_timer_, [this] { log_save_timer_Timer(); });
}

LogBook::~LogBook()
{
    delete log_save_timer_;
}

void LogBook::start()
{
    excel_row_ = 1.0;
    sheet_index_ = 1;
    create_log_pending_ = true;
    query_count_ = 1;
}

void LogBook::connect_pressed()
{
    session_used_ = true;
    // A box that names no file (emptied, blanks, the bare log folder) is no
    // Location: the log gets a name in the log folder, as in a box not typed
    // in, or no periodic save would keep it. One typed that names a folder
    // gets a name in that folder; the box locked by an earlier CONNECT holds
    // the name made then.
    const QString text = w_.excel_address.text();
    if (!log_name_edited_ || names_no_file(text))
        w_.excel_address.setText(log_file_name());
    else if (const QString folder = w_.excel_address.isReadOnly() ? QString() : folder_named(text);
             !folder.isEmpty())
        w_.excel_address.setText(log_file_name_in(folder));
}

void LogBook::session_started()
{
    if (create_log_pending_) {
        create_excel_log();
        create_log_pending_ = false;
    }
    if (close_log_pending_) {
        closing_timing();
        close_log_pending_ = false;
    }
    log_session_open_ = true;
    log_session_marker_ = 255;
    connection_start_timing();
    w_.excel_address.setLocked(true);
    set_log_file_start_time(clock_source::now());
    // What an earlier session was told is out of date.
    if (!log_moved_notice_.isEmpty() || !left_aside_notice_.isEmpty()) {
        log_moved_notice_.clear();
        left_aside_notice_.clear();
        show_red_line();
    }
    claim_location();
}

void LogBook::claim_location()
{
    const QString location = location_of(w_.excel_address.text());
    if (location.isEmpty())
        return;
    take_back_left_saves(location);
    // The name made for this log, or where the open log's saves went: its
    // saves there expect the file they left (another program's file there
    // since is found by the next save).
    if (log_names_reserved_.contains(location) || open_log_paths_.contains(location)) {
        log_saver_->expectAsItIs(location);
        return;
    }
    // Any other file there is kept, whoever wrote it, this run's earlier
    // logs too; one that comes after is another program's (a second tool
    // given the same Location).
    const FileStamp there = FileStamp::of(location);
    if (!there.exists) {
        log_saver_->expect(location, FileStamp());
        report_name_without_room(location);
        return;
    }
    if (there.regular) {
        // Named as two logs started in one second are: the box shows it.
        if (const QString beside = name_at_location(location, location); !beside.isEmpty()) {
            qCInfo(workbook_log, "%s is there at CONNECT: the log is named %s", qUtf8Printable(location),
                   qUtf8Printable(beside));
            w_.excel_address.setText(beside);
            report_name_without_room(beside);
            return;
        }
    }
    // A FIFO or a device, or a file with no name to be had beside it: as
    // where another program's file took the Location.
    if (log_workbook_open())
        note_moved_log(location, move_open_log(location), true);
}

// A run that ended in mid-save (killed, the power cut) may have left its
// files beside the Location under hidden names: the last save, moved aside,
// and the new one. A log named by the tool, or moved to a fresh name, is in
// the log folder, under a name no later run is given: that folder is looked
// at too. The biggest goes back under the name where it is free; the others
// are named, as a file kept at the Location is.
void LogBook::take_back_left_saves(const QString& location)
{
    std::vector<Workbook::LeftInMidSave> found = Workbook::takeBackLeftInMidSave(location);
    for (Workbook::LeftInMidSave& left : found)
        left.savedName = location;  // as the box has it
    for (Workbook::LeftInMidSave& left : Workbook::takeBackLeftInMidSaveIn(log_folder()))
        if (std::none_of(found.begin(), found.end(),
                         [&](const Workbook::LeftInMidSave& told) { return told.hiddenName == left.hiddenName; }))
            found.push_back(std::move(left));
    for (const Workbook::LeftInMidSave& left : found) {
        if (left.putBack) {
            const QString text =
                QStringLiteral("A save to \"%1\" that ended part-way, left as \"%2\", is put back under its name.")
                    .arg(left.savedName, left.hiddenName);
            qCInfo(workbook_log, "%s", qUtf8Printable(text));
            left_aside_notice_ += (left_aside_notice_.isEmpty() ? QString() : QStringLiteral(" ")) + text;
            show_red_line();
        } else {
            tell_file_aside(QStringLiteral("A save to \"%1\" that ended part-way is left as \"%2\".")
                                .arg(left.savedName, left.hiddenName),
                            true);
        }
    }
}

// A name with no room beside it for a save's temporary name can never be
// saved: said at CONNECT, as its every save would say it.
void LogBook::report_name_without_room(const QString& name)
{
    const QString error = Workbook::nameWithoutRoom(name);
    if (error.isEmpty())
        return;
    // The report stands until a save there or elsewhere succeeds.
    open_log_save_failed_ = true;
    report_save_failure(name, error);
}

void LogBook::session_ended()
{
    log_session_open_ = false;
    log_session_marker_ = 255;
    closing_timing();
}

void LogBook::session_interrupted()
{
    query_count_ = 1;
    log_session_open_ = false;
    log_session_marker_ = 0;
    close_log_pending_ = true;
}

void LogBook::close_session_log()
{
    // End rows, save, and the log state back to "no workbook": the next
    // CONNECT starts a new workbook under a new name.
    if (log_session_open_)
        close_log_workbook();
    else
        // The workbook stays open, and the path box is unlocked next: the
        // periodic save waits until it is locked again, perhaps not before
        // the window closes.
        save_unsaved_rows();
}

void LogBook::hour_tick()
{
    ++hour_ticks_;
    if (hour_ticks_ < 100)
        return;
    hour_ticks_ = 0;
    hour_elapsed_ = true;

    const QString next_parameter = w_.ListView1.text(w_.value_row, w_.value_column - 1);
    // A new file only for a log that is open: after a log close Timer2 may
    // still run, and an empty workbook outside any session helps nobody.
    if (next_parameter == "No. Of Interrupts" && log_workbook_open()) {
        qCInfo(workbook_log, "an hour is over at the end of a cycle: new workbook");
        save_and_close_log();
        w_.excel_address.setText(log_file_name());
        excel_row_ = 1.0;
        sheet_index_ = 1;
        create_excel_log();
        rollover_guard_ = true;
        w_.Timer3.setInterval(1110);
        w_.Timer3.setEnabled(true);
        hour_elapsed_ = true;
        return;
    }
    if (w_.connection_status)
        return;

    qCInfo(workbook_log, "an hour is over outside a session: log closed");
    w_.Timer2.setEnabled(false);
    hour_elapsed_ = false;
    close_log_workbook();
    excel_row_ = 1.0;
    sheet_index_ = 1;
    query_count_ = 1;
    log_name_edited_ = false;
    create_log_pending_ = true;
}

LogBook::exit_check LogBook::close_for_exit()
{
    QString path = w_.excel_address.text();
    if (names_no_file(path))
        return session_used_ ? exit_check::no_location : exit_check::saved;
    // A folder typed after the box unlocked: the log gets a name in it, shown
    // in the box.
    if (log_workbook_open() || !unsaved_logs_.empty()) {
        path = box_save_name();
        if (path != w_.excel_address.text())
            w_.excel_address.setText(path);
    }
    // Whatever the session flags say, a workbook in memory is saved.
    if (!save_all_logs(path))
        return exit_check::unsaved;
    return exit_check::saved;
}

QString LogBook::saved_elsewhere_report() const
{
    QStringList lines;
    for (const close_notice& notice : saved_elsewhere_)
        lines.append(notice.box_line);
    return lines.join(QLatin1Char('\n'));
}

bool LogBook::save_all_logs(const QString& path)
{
    const QString target = save_path(path);
    // The open workbook moves to the log folder below, after its end's save,
    // not as a result comes in.
    closing_ = true;
    // A save still under way may yet fail: its workbook is then saved again
    // here, to the Location the box holds now.
    finish_log_saves();
    retry_unsaved_logs(location_of(path));
    if (log_workbook_open()) {
        if (log_session_open_ || log_session_marker_ == 255)
            write_closing_rows();
        save_open_workbook_copy(target, false);
    }
    finish_log_saves();
    // A Location that another program's file took since the log's last save
    // there goes to a fresh name in the log folder. So does, at an end with no
    // one to type another Location, one that cannot take the log, the name
    // made beside a file kept there too; a name the tool made in the log
    // folder is there already.
    if (log_workbook_open() && open_log_save_failed_ &&
        (open_log_changed_ || (unattended_ && !log_folder_names_.contains(target)))) {
        const bool changed = open_log_changed_;
        const QString fresh = move_open_log(target);
        if (changed)
            note_moved_log(target, fresh);
        finish_log_saves();
        if (open_log_save_failed_)
            release_name(fresh);
        // Saved elsewhere, the log leaves nothing under a name made for it
        // that no save filled.
        else if (!changed && log_names_used_.contains(target) && !saved_paths_.contains(target))
            release_name(target);
    }
    closing_ = false;
    if (log_workbook_open()) {
        if (!open_log_save_failed_) {
            if (!moved_from_.isEmpty())
                tell_saved_elsewhere(moved_from_, last_open_save_path_);
            excel_workbook_.reset();
            reset_log_state();
        } else {
            // The end rows stand; closing again must not add another block.
            log_session_open_ = false;
            log_session_marker_ = 0;
        }
    }
    const bool all_saved = unsaved_logs_.empty() && !log_workbook_open();
    if (all_saved)
        clear_save_report();
    return all_saved;
}

// A log that cannot be saved keeps the window open: the operator can make
// room, or type another location, and close again.
void LogBook::keep_open_for_unsaved_log()
{
    w_.excel_address.setLocked(false);
    show_save_report();
    w_.announce_problem(log_save_report_ +
                            QStringLiteral(" The window stays open: make room on the disk or enter another "
                                           "Location, then close it again."),
                        {});
}

void LogBook::exit_accepted()
{
    log_save_timer_->setEnabled(false);
}

void LogBook::tell_saved_elsewhere(const QString& own_path, const QString& saved_path)
{
    const QString text = saved_elsewhere_text(own_path, saved_path);
    if (unattended_)
        tell_standard_error(text);
    else
        saved_elsewhere_.push_back({QStringLiteral("LOG MOVED. ") + text, text});
}

QString LogBook::move_open_log(const QString& location)
{
    const QString fresh = log_file_name();
    // The Location the log was meant for, through every move.
    if (moved_from_.isEmpty())
        moved_from_ = location;
    // The box names where the log's saves go from now on.
    if (location_of(w_.excel_address.text()) == location)
        w_.excel_address.setText(fresh);
    save_open_workbook_copy(fresh, !closing_, location);
    return fresh;
}

bool LogBook::close_unattended()
{
    unattended_ = true;
    // A close's box that says where logs went is read by no one now.
    for (const close_notice& notice : saved_elsewhere_)
        tell_standard_error(notice.told_line);
    saved_elsewhere_.clear();
    QString path = w_.excel_address.text();
    // Where the close would ask for a Location, no one is there to type one.
    if (log_workbook_open())
        path = box_save_name();
    if (save_all_logs(path))
        return true;
    QStringList lost;
    if (log_workbook_open())
        lost.append(save_path(path));
    for (const UnsavedLog& log : unsaved_logs_)
        lost.append(log.path);
    // Only a save of this run makes the file the log's: a path may name a
    // folder, or a file the log never reached. A failure is told only for a
    // log that no later save took.
    for (const QString& file : lost) {
        for (const auto& [own_path, error] : unattended_failures_)
            if (own_path == file)
                tell_standard_error(QStringLiteral("LOG NOT SAVED. %1.").arg(error));
        tell_standard_error(saved_paths_.contains(file)
                                ? QStringLiteral("The tool ends with the log \"%1\" not saved: the file keeps "
                                                 "its last save, the rows since are lost.")
                                      .arg(file)
                                : QStringLiteral("The tool ends with the log \"%1\" never saved: its rows are lost.")
                                      .arg(file));
    }
    return false;
}

QString LogBook::log_folder()
{
    return QDir::homePath() + QLatin1Char('/') + kLogFolderName;
}

QString LogBook::log_folder_text()
{
    return log_folder() + QLatin1Char('/');
}

QString LogBook::log_file_name()
{
    return log_file_name_in(log_folder());
}

QString LogBook::log_file_name_in(const QString& folder)
{
    // One reading of the clock: a name made at midnight carries the new date.
    const QString stem =
        QDir(folder).filePath(clock_source::now().toString(QStringLiteral("MM.dd.yyyy_HH.mm.ss")));
    // Two workbooks started in one second, by this tool or another one running
    // beside it, must not overwrite each other: a name is taken by creating its
    // file, and a name already taken gets the next suffix. Where no file can be
    // created at all, the name is given untaken; its save reports why.
    if (folder == log_folder())
        QDir().mkpath(log_folder());
    const auto [name, taken, stamp] = take_free_name(stem, QStringLiteral(".xls"), log_names_used_);
    qCInfo(workbook_log, "workbook named %s%s", qUtf8Printable(name),
           taken == reservation::made ? "" : " (no file could be created for it)");
    log_names_used_.append(name);
    if (folder == log_folder())
        log_folder_names_.insert(name);
    if (taken == reservation::made)
        log_names_reserved_.append(name);
    // Its saves replace the file made for it, and nothing else.
    log_saver_->expect(name, stamp);
    return name;
}

void LogBook::finish_log_saves()
{
    log_saver_->finish();
}

void LogBook::log_save_timer_Timer()
{
    if (!log_workbook_open() && unsaved_logs_.empty()) {
        log_save_timer_->setEnabled(false);
        return;
    }
    // The open workbook goes to the Location only while the box is locked.
    retry_unsaved_logs(w_.excel_address.isReadOnly() ? location_of(w_.excel_address.text()) : QString());
    if (open_log_saves_pending_ == 0)
        save_unsaved_rows();
}

void LogBook::save_unsaved_rows()
{
    // Only while the box is locked: an unlocked one may hold half a typed path.
    const QString path = w_.excel_address.text();
    if (log_workbook_open() && log_rows_unsaved_ && w_.excel_address.isReadOnly() && !names_no_file(path))
        save_open_workbook_copy(save_path(path));
}

void LogBook::create_excel_log()
{
    // A workbook still open is saved first, never dropped.
    if (log_workbook_open())
        save_and_close_log();
    excel_workbook_.reset(new Workbook);
    excel_sheet_ = excel_workbook_->worksheet(sheet_index_);
    if (!excel_sheet_)
        excel_sheet_ = excel_workbook_->worksheet(1);
    set_log_workbook_date(clock_source::now().date());
    ++log_workbook_serial_;
    qCInfo(workbook_log, "workbook created");
    log_rows_unsaved_ = false;
    open_log_save_failed_ = false;
    open_log_changed_ = false;
    moved_from_.clear();
    last_open_save_path_.clear();
    open_log_paths_.clear();
    log_save_timer_->setEnabled(true);
    w_.Timer2.setInterval(kHourTickMs);
    w_.Timer2.setEnabled(true);
    query_count_ = 1;
    logging_off_ = false;
    if (!QDir().mkpath(log_folder()))
        report_log_problem(
            QStringLiteral("Cannot create the log folder \"%1\": the log cannot be saved there.")
                       .arg(QDir::toNativeSeparators(log_folder())));
}

void LogBook::connection_start_timing()
{
    if (!log_workbook_open())
        return;
    make_room(3);
    const QDateTime now = clock_source::now();
    next_row();
    put_text(1, QStringLiteral("Connection Established Timing"), font::bold);
    next_row();
    put_text(1, QStringLiteral("Start Date:"), font::bold);
    put_date(2, now.date(), font::bold);
    next_row();
    put_text(1, QStringLiteral("Start Time:"), font::bold);
    put_time(2, now.time(), font::bold);
    session_block_open_ = true;
}

void LogBook::closing_timing()
{
    // An end block only closes a start block: none at the head of a workbook.
    if (!log_workbook_open() || !session_block_open_)
        return;
    write_closing_rows();
    // The block's sixth row is only skipped.
    next_row();
}

void LogBook::excel_address_Change()
{
    log_name_edited_ = true;
    w_.ipaddress_check_for_3x.hide();
    // A name taken for the log and left before anything was saved under it
    // is given back.
    const QString now_named = save_path(w_.excel_address.text());
    for (const QString& name : QStringList(log_names_reserved_))
        if (name != now_named)
            release_name(name);
    // A save that failed stays in view until the log is saved.
    if (!log_save_report_.isEmpty())
        show_save_report();
}

void LogBook::save_and_close_log()
{
    retry_unsaved_logs(location_of(w_.excel_address.text()));
    if (!log_workbook_open())
        return;
    excel_sheet_ = nullptr;
    const QString path = box_save_name();
    // The workbook itself goes to the save: a big one costs nothing here.
    save_closed_workbook(std::unique_ptr<Workbook>(excel_workbook_.release()), save_path(path));
    log_rows_unsaved_ = false;
    open_log_save_failed_ = false;
}

void LogBook::close_log_workbook()
{
    closing_timing();
    save_and_close_log();
    reset_log_state();
}

QString LogBook::location_of(const QString& box_text)
{
    return names_no_file(box_text) || !folder_named(box_text).isEmpty() ? QString() : save_path(box_text);
}

bool LogBook::names_no_file(const QString& path)
{
    return path.trimmed().isEmpty() || path == LogBook::log_folder_text();
}

QString LogBook::folder_named(const QString& box_text)
{
    if (names_no_file(box_text))
        return QString();
    const QString path = QDir::cleanPath(QFileInfo(save_path(box_text)).absoluteFilePath());
    // The log folder counts before it is made.
    return path == log_folder() || QFileInfo(path).isDir() ? path : QString();
}

QString LogBook::box_save_name()
{
    const QString text = w_.excel_address.text();
    if (names_no_file(text))
        return log_file_name();
    // The locked box holds what CONNECT made of the text: a folder there
    // now took the log's name since, and takes no log.
    const QString folder = w_.excel_address.isReadOnly() ? QString() : folder_named(text);
    return folder.isEmpty() ? text : log_file_name_in(folder);
}

void LogBook::reset_log_state()
{
    excel_sheet_ = nullptr;
    logging_off_ = true;
    create_log_pending_ = true;
    sheet_index_ = 1;
    excel_row_ = 1.0;
    query_count_ = 1;
    log_name_edited_ = false;
    log_session_open_ = false;
    log_session_marker_ = 0;
    hour_elapsed_ = false;
    session_block_open_ = false;
}

QString LogBook::save_path(const QString& box_text)
{
    if (box_text.isEmpty() || QDir::isAbsolutePath(box_text))
        return box_text;
    return QDir(LogBook::log_folder()).filePath(box_text);
}

void LogBook::save_closed_workbook(std::unique_ptr<Workbook> workbook, const QString& path)
{
    start_save(std::move(workbook), path, attempt::first, path, QString());
}

void LogBook::save_open_workbook_copy(const QString& path, bool announce, const QString& own_path)
{
    qCInfo(workbook_log, "save of the open workbook begun: %s", qUtf8Printable(path));
    prepare_target(path);
    open_log_paths_.insert(path);
    log_rows_unsaved_ = false;
    ++open_log_saves_pending_;
    const int serial = log_workbook_serial_;
    const QString own = own_path.isEmpty() ? path : own_path;
    log_saver_->save(excel_workbook_->copy(), path, [this, serial, announce, own](LogSaver::Result& result) {
        --open_log_saves_pending_;
        // The workbook was closed since: its own save tells how it went.
        if (serial != log_workbook_serial_ || !log_workbook_open()) {
            qCInfo(workbook_log, "%s %s, a workbook closed since", result.saved ? "saved" : "not saved",
                   qUtf8Printable(result.path));
            update_save_report();
            return;
        }
        open_log_save_failed_ = !result.saved;
        open_log_changed_ = result.changed;
        if (result.saved) {
            saved_paths_.insert(result.path);
            last_open_save_path_ = result.path;
            qCInfo(workbook_log, "saved %s", qUtf8Printable(result.path));
            update_save_report();
            return;
        }
        qCInfo(workbook_log, "not saved %s: %s", qUtf8Printable(result.path), qUtf8Printable(result.error));
        log_rows_unsaved_ = true;  // the next tick tries again
        if (result.changed) {
            // The other program's file stays. A close moves the log after its
            // end rows are in; otherwise it moves now.
            if (unattended_)
                unattended_failures_.push_back({own, result.error});
            tell_left_aside(result);
            if (!closing_)
                note_moved_log(result.path, move_open_log(result.path));
            return;
        }
        report_save_failure(own, result.error, announce);
    });
}

void LogBook::retry_unsaved_logs(const QString& location)
{
    std::vector<LogBook::UnsavedLog> unsaved;
    unsaved.swap(unsaved_logs_);
    for (LogBook::UnsavedLog& log : unsaved)
        start_save(std::unique_ptr<Workbook>(log.workbook.release()), log.path, attempt::again, log.path,
                   location);
}

void LogBook::update_save_report()
{
    if (log_saver_->pending() == 0 && unsaved_logs_.empty() && !open_log_save_failed_)
        clear_save_report();
}

void LogBook::show_save_report()
{
    w_.ipaddress_check_for_3x.setText(log_save_report_);
    w_.ipaddress_check_for_3x.setEnabled(true);
    w_.ipaddress_check_for_3x.show();
}

void LogBook::report_save_failure(const QString& own_path, const QString& error, bool announce)
{
    // Once the program ends, a later save of the end may still take the log:
    // the end tells what is lost, and why.
    if (unattended_)
        unattended_failures_.push_back({own_path, error});
    else
        report_log_problem(not_saved_text(error), announce);
}

void LogBook::report_log_problem(const QString& text, bool announce)
{
    const bool first = log_save_report_.isEmpty();
    log_save_report_ = text;
    show_red_line();
    show_save_report();
    if (first && announce && !unattended_ && !failure_box_waits_) {
        failure_box_waits_ = true;
        w_.announce_problem(text, [this] { failure_box_waits_ = false; });
    }
}

void LogBook::note_moved_log(const QString& own_path, const QString& saved_path, bool at_connect)
{
    qCInfo(workbook_log, "%s changed since it was expected: the log goes to %s", qUtf8Printable(own_path),
           qUtf8Printable(saved_path));
    if (unattended_)
        return;
    log_moved_notice_ = moved_text(own_path, saved_path, saved_paths_.contains(own_path), at_connect);
    show_red_line();
}

void LogBook::tell_left_aside(const LogSaver::Result& result)
{
    if (!result.leftAside.isEmpty())
        tell_file_aside(QStringLiteral("The file another program put at \"%1\" could not be put back: it is "
                                       "left as \"%2\".")
                            .arg(result.path, result.leftAside));
    if (!result.keptAside.isEmpty())
        tell_file_aside(QStringLiteral("The log's last save at \"%1\" is left as \"%2\": another program's file "
                                       "took its name.")
                            .arg(result.path, result.keptAside));
}

void LogBook::tell_file_aside(const QString& text, bool announce)
{
    qCInfo(workbook_log, "%s", qUtf8Printable(text));
    if (unattended_) {
        tell_standard_error(text);
        return;
    }
    // Told again at the end, whichever it is, as where a log went is.
    saved_elsewhere_.push_back({text, text});
    left_aside_notice_ += (left_aside_notice_.isEmpty() ? QString() : QStringLiteral(" ")) + text;
    show_red_line();
    if (announce)
        w_.announce_problem(text, {});
}

void LogBook::show_red_line()
{
    // A failure first: until it is made good, the log is not safe anywhere.
    QString text = log_save_report_.isEmpty() ? log_moved_notice_ : log_save_report_;
    if (!left_aside_notice_.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + left_aside_notice_;
    QLabel& line = w_.log_not_saved;
    // Set only when it changes: a failure that stands is told again at every
    // save that meets it.
    if (text == line.text() && line.isHidden() == text.isEmpty())
        return;
    if (text.isEmpty()) {
        line.hide();
        line.clear();
        line.setToolTip(QString());
        return;
    }
    line.setText(text);
    line.setToolTip(text);
    line.show();
}

void LogBook::clear_save_report()
{
    if (log_save_report_.isEmpty())
        return;
    if (w_.ipaddress_check_for_3x.text() == log_save_report_) {
        w_.ipaddress_check_for_3x.setText(QString());
        w_.ipaddress_check_for_3x.hide();
    }
    log_save_report_.clear();
    show_red_line();
}
