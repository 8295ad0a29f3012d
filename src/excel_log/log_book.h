#pragma once
// The log book: the rotating workbooks of a session's values. It owns every
// log state: the workbook open now and its worksheet and row, the session
// blocks, the changes of file and worksheet (30 minutes, the hour, midnight,
// a full worksheet), the names, the saves and the workbooks kept unsaved. The
// window hands it the controls it writes, the reply's value cursor and the
// calls it needs, and tells it what happens: a value logged, values lost, an
// exception, a session started or ended, the hour's tick, the close.
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "excel_log/log_saver.h"
#include "excel_log/workbook.h"
#include "platform/report_list.h"
#include "shared/pages.h"

class IntervalTimer;
class QLabel;
class QObject;
class ReportList;
class TextBox;
class Workbook;
class Worksheet;

class LogBook {
public:
    struct Wiring {
        QObject& owner;  // parent of log_save_timer
        ReportList& ListView1;
        ReportList& ListView3;
        ReportList& ListView4;
        TextBox& excel_address;           // the path box ("Location:")
        TextBox& ipaddress_check_for_3x;  // the 3x page's status box
        // Shows the report of a failed save until every log is saved; the
        // replies empty the status box, not this.
        QLabel& log_not_saved;
        TextBox& txtHost;                 // the cycle header's address and port
        TextBox& txtPort;
        IntervalTimer& Timer1;
        IntervalTimer& Timer2;
        IntervalTimer& Timer3;

        const uint8_t& meter_connected;
        const bool& connection_status;
        // The reply's value cursor and register count: the rows of lost values
        // walk them down the list.
        uint8_t& value_row;
        const uint8_t& value_column;
        int16_t& length;
        // The float just read and its text as the lists show it.
        const double& last_value;
        const QString& last_value_text;

        std::function<page()> page_shown;
        std::function<uint8_t()> poll_step;
        // An exception to the cycle's first step starts the cycle again.
        std::function<void()> restart_poll_cycle;
        // The lost values were lost with the link (not timed out).
        std::function<bool()> link_down;
        // A problem of the log's files for the operator's message box;
        // `answered` runs once the operator has answered it.
        std::function<void(const QString& text, std::function<void()> answered)> announce_problem;
    };

    // What a page of polled values logs: its list, the names that open and
    // close a poll cycle, and how far the time-out and exception rows walk
    // down the list.
    struct log_page {
        ReportList* list = nullptr;
        QString first_parameter;
        QString last_parameter;  // empty: the meter code has none
        int row_limit = 0;  // 0: the meter code has none, value_row stays
    };

    // The 30-minute and the midnight change points of log_file_start_time and
    // log_workbook_date, as milliseconds since the epoch: worked out when those
    // are set, so that a logged value only reads the clock and compares.
    struct rotation_points {
        bool timed = false;  // log_file_start_time is valid
        qint64 start_minute = 0;  // its whole minutes since the epoch
        bool dated = false;  // log_workbook_date is valid
        qint64 day_start_msecs = 0;  // its first moment
        qint64 day_end_msecs = 0;  // the next day's first moment
    };

    struct WorkbookRelease {
        void operator()(Workbook* workbook) const;
    };
    using WorkbookHolder = std::unique_ptr<Workbook, WorkbookRelease>;
    // A closed workbook whose save failed, waiting for the next save point.
    struct UnsavedLog {
        QString path;
        WorkbookHolder workbook;
    };

    // How a close of the window leaves the log.
    enum class exit_check {
        saved,        // every workbook saved (or none was open)
        unsaved,      // a workbook could not be saved
        no_location,  // a session ran and the path box names no file
    };

    explicit LogBook(Wiring wiring);
    ~LogBook();
    LogBook(const LogBook&) = delete;
    LogBook& operator=(const LogBook&) = delete;

    // ---- what the window tells the log
    // Start-up: no workbook yet, the first CONNECT creates one.
    void start();
    // CONNECT or DISCONNECT pressed with a valid address: the session's log
    // gets its name unless the operator typed one that names a file.
    void connect_pressed();
    // CONNECT: the workbook (created if none is), the session-start block,
    // the path box locked, the 30 minutes from now.
    void session_started();
    // DISCONNECT: the session-end block.
    void session_ended();
    // The host changed on the 3x page: the session ends without end rows now,
    // they come at the next CONNECT.
    void session_interrupted();
    // The log close of pages 0, 2 and 3: only while a logged session runs;
    // otherwise the rows not saved yet are saved before the path box unlocks.
    void close_session_log();
    // A decoded value in the list at value_row / value_column.
    void value_logged();
    // The same for a value the window has just written into that cell of
    // `list`, as a text that reads as `number`: when `list` is the one of the
    // page logged, the value is logged as that number without reading the
    // cell back.
    void value_logged(const ReportList& list, double number);
    // The values of one reply, logged one after the other while it lives: the
    // page they are logged for and the clock are read once, as it begins, for
    // all of them.
    class ReplyValues {
    public:
        explicit ReplyValues(LogBook& log);
        ~ReplyValues();
        ReplyValues(const ReplyValues&) = delete;
        ReplyValues& operator=(const ReplyValues&) = delete;

    private:
        LogBook& log_;
    };
    // The values of a request that brought none (length registers from
    // value_row / value_column): timed out, or lost with the link.
    void values_lost();
    // An exception reply to a polled block.
    void exception_logged(uint8_t code);
    // Timer2 on the polled pages: a hundred ticks make the hour.
    void hour_tick();
    // Timer3: the guard against a second change of file in the same second.
    void guard_elapsed() { rollover_guard_ = false; }
    // The close of the window: every workbook still in memory saved, waiting
    // for the saves. Refused, the window stays open.
    exit_check close_for_exit();
    // What the close's box says before the window goes: the logs that it
    // saved elsewhere than their Location, where the red line said so. Empty
    // when there are none. Kept until the box is read: an end with no one to
    // answer that comes first says it on standard error.
    QString saved_elsewhere_report() const;
    // The close's box is answered.
    void saved_elsewhere_read() { saved_elsewhere_.clear(); }
    // The refused close's report: the path box unlocked for another location.
    void keep_open_for_unsaved_log();
    // The close went through: no more periodic saves.
    void exit_accepted();
    // The end of the program with no one to answer (a signal, the display
    // lost): every workbook saved as at the close, the open one under a
    // fresh name in the log folder where the path box names no file, and
    // every failure told on standard error, never in a box. True when
    // nothing is left unsaved.
    bool close_unattended();

    // ---- the workbook
    void create_excel_log();
    void connection_start_timing();
    void closing_timing();
    void excel_address_Change();
    // Saves the open workbook under the text of excel_address and releases it.
    // A workbook whose save fails is kept and saved again at the next save point.
    void save_and_close_log();
    // The one close that ends a log (the page modes' close, the hourly check
    // outside a session): the end rows of a session still open,
    // save_and_close_log, then the log state of "no workbook open".
    void close_log_workbook();
    // A fresh, unused name in the log folder: "MM.DD.YYYY_HH.MM.SS.xls". The
    // name is taken by creating its file, empty, at once.
    QString log_file_name();
    // The same in another folder.
    QString log_file_name_in(const QString& folder);
    // Waits for every save under way and takes its result (the close does).
    void finish_log_saves();
    // The periodic save of the open workbook and the retry of failed saves.
    void log_save_timer_Timer();
    // The log folder, ~/TARVEX_LOG_FILES, and the text the path box shows for
    // it (with the trailing separator).
    static QString log_folder();
    static QString log_folder_text();
    // Where the path box's text saves: a relative path inside the log folder,
    // an absolute one as typed.
    static QString save_path(const QString& box_text);
    // A path the path box holds that names no file: empty, blanks only, or
    // the bare log folder.
    static bool names_no_file(const QString& path);
    // The folder, made absolute and clean, that the path box's text names
    // (the log folder, made or not, or any folder that exists); empty when it
    // names none.
    static QString folder_named(const QString& box_text);
    // Where a save of the log goes by the path box: its text, or, where it
    // names no file, a name the tool makes in the log folder, and where the
    // operator typed a folder into the unlocked box, one made in that folder.
    QString box_save_name();
    bool log_workbook_open() const { return excel_workbook_ != nullptr; }

    // The page whose values are logged now (pages 1, 4 and 5); false elsewhere.
    bool page_for_values(log_page& page) const;
    // The same without a copy: nullptr elsewhere.
    const log_page* values_page() const;
    // A new worksheet at the start of a cycle past the row limit, or when
    // rows_to_write more rows would not fit the current one.
    void new_worksheet_check(const log_page& page, int rows_to_write);

    // ---- state, read-only
    IntervalTimer& log_save_timer() const { return *log_save_timer_; }
    double excel_row() const { return excel_row_; }
    int32_t sheet_index() const { return sheet_index_; }
    bool create_log_pending() const { return create_log_pending_; }
    bool close_log_pending() const { return close_log_pending_; }
    int16_t query_count() const { return query_count_; }
    uint8_t hour_ticks() const { return hour_ticks_; }
    bool hour_elapsed() const { return hour_elapsed_; }
    bool rollover_guard() const { return rollover_guard_; }
    bool logging_off() const { return logging_off_; }
    bool log_session_open() const { return log_session_open_; }
    uint8_t log_session_marker() const { return log_session_marker_; }
    bool session_used() const { return session_used_; }
    const QDateTime& log_file_start_time() const { return log_file_start_time_; }
    bool log_name_edited() const { return log_name_edited_; }
    int16_t log_minutes() const { return log_minutes_; }
    const Workbook* excel_workbook() const { return excel_workbook_.get(); }
    const Worksheet* excel_sheet() const { return excel_sheet_; }
    const std::vector<UnsavedLog>& unsaved_logs() const { return unsaved_logs_; }
    bool open_log_save_failed() const { return open_log_save_failed_; }
    const QString& log_save_report() const { return log_save_report_; }

    // ---- plain setters, for states no operation reaches directly
    void set_excel_row(double row) { excel_row_ = row; }
    void set_query_count(int16_t count) { query_count_ = count; }
    void set_hour_elapsed(bool on) { hour_elapsed_ = on; }
    void set_logging_off(bool on) { logging_off_ = on; }
    void set_create_log_pending(bool on) { create_log_pending_ = on; }

private:
    enum class font { plain, bold, bold_12 };
    // A closed workbook's save: its first, again at its own path, in the log
    // folder under a fresh name, in the folder of the Location under its own name.
    enum class attempt { first, again, in_log_folder, at_location };

    // Rows (log_rows.cpp)
    // A value just written into its list cell, and the number its text reads as.
    struct written_value {
        const ReportList* list;
        double number;
    };
    // written: the value of the reply, when the window wrote it.
    void log_values(bool lost, const written_value* written = nullptr);
    // The pages, made once (the 3x page again when the meter code changes):
    // a page is looked up for every logged value.
    const log_page& measurements_page() const;
    const log_page& harmonics_page() const { return harmonics_page_; }
    const log_page& energy_page() const { return energy_page_; }
    // The page exception rows take their names from: 4, 5, and the 3x list
    // for any other page.
    log_page page_for_exceptions() const;
    // The name beside the value cell at value_row / value_column, read in
    // place: good until the list is written again.
    const QString& entry_name(const log_page& page) const;
    QString value_text(const log_page& page) const;
    // value_row one row down while it is below the page's row limit.
    void advance_value_row(const log_page& page);
    // Cells of the row excel_row of excel_sheet; columns A = 1 .. E = 5.
    void put_text(int column, const QString& text, font style = font::plain);
    void put_number(int column, double number, font style);
    void put_date(int column, const QDate& date, font style = font::plain);
    void put_time(int column, const QTime& time, font style = font::plain);
    void apply_font(int column, font style);
    void put_value_text(const QString& text);
    // Column B of a value row: the value written, or the text of the value
    // cell at value_row / value_column.
    void put_value(const log_page& page, const written_value* written);
    void put_date_and_time();
    // Adds 1 to excel_row: every writer does so before it writes a row.
    void next_row();
    // The rows both poll-cycle headers share ("Ip address:" .. "" / ""); the
    // full header adds its column titles.
    void write_short_cycle_header();
    void write_cycle_header();
    // The status box out of the way of a value row.
    void hide_status_box();
    void write_parameter_row(const log_page& page, const QString& name, const written_value* written,
                             bool opens_cycle);
    // Column A of a value row: the name beside the value cell at value_row /
    // value_column, written by its shared-string id, looked up once per cell
    // and workbook while the cell keeps its name.
    void put_name(const log_page& page, const QString& name);
    // put_name for a name not known yet, or a cell whose name changed.
    void put_name_looked_up(const log_page& page, const QString& name);
    // The lists keep their names in the first few columns.
    static constexpr int kNameColumnsKept = 16;
    void write_failed_value_rows(const log_page& page, const QString& reason, bool with_date_at_first);
    int rows_of_values() const;
    void excel_log_header();
    // The session-end block without its skipped last row (the close of the
    // window writes it so).
    void write_closing_rows();

    // Rotation (log_rotation.cpp). The checks every logged value makes are
    // inline (below the class), what they do when due is not. The 30-minute
    // and midnight checks take the call's one reading of the clock
    // (read_clock), a reply's values the reply's.
    static constexpr qint64 kMinutesPerWorkbook = 30;
    static constexpr double kRowsPerWorksheet = 65000;
    // Whole clock minutes since the epoch: minute boundaries, whatever the seconds.
    static qint64 clock_minute(qint64 msecs_since_epoch);
    // One reading of the clock, in milliseconds and in whole minutes.
    struct clock_reading {
        qint64 msecs;
        qint64 minute;
    };
    static clock_reading read_clock();
    void thirty_minute_check(qint64 now_minute);
    // The 30 minutes are up: a new workbook.
    void thirty_minutes_up(qint64 minutes);
    // A new worksheet when `rows` more rows would not fit the current one.
    void make_room(int rows);
    void midnight_check(qint64 now_msecs);
    // The workbook's day is over: a new workbook.
    void new_day();
    // The change of file after the last parameter of a cycle once an hour is up.
    void hourly_change();
    void change_worksheet();
    void set_log_file_start_time(const QDateTime& start);
    void set_log_workbook_date(const QDate& day);
    void start_guard();
    // The guard's timer still runs, so its tick will end the guard.
    bool guard_holds() const;

    // Saves (log_book.cpp). They run away from the user-interface thread;
    // their results come back as events. A closed workbook whose save fails
    // waits in unsaved_logs for the next save point; a failure is reported to
    // the operator (with a message box too when announce is set and no failure
    // is reported yet).
    void save_closed_workbook(std::unique_ptr<Workbook> workbook, const QString& path);
    // Saves a copy of the open workbook, which stays open and goes on.
    // own_path: the Location it stands in for (empty: path itself), which a
    // failure at the end is told for.
    void save_open_workbook_copy(const QString& path, bool announce = true, const QString& own_path = QString());
    // Saves a copy of the open workbook when rows were added since its last
    // save began, under the name the locked path box holds.
    void save_unsaved_rows();
    // Saves again the closed workbooks whose save failed. location: where the
    // open workbook is saved at this save point (empty: nowhere); one that
    // still fails in its own folder goes to that folder when it is another.
    void retry_unsaved_logs(const QString& location = QString());
    // The path the path box's text saves to; empty when it names no file.
    static QString location_of(const QString& box_text);
    // CONNECT: the Location the box names is the log's only where nothing
    // stands but the log's own file; a file kept there gives the log a name
    // beside it, anything else a fresh name in the log folder.
    void claim_location();
    // A name for a closed workbook in the folder of `location`: its own file
    // name, or the next "_2" one free, taken by creating its file; empty when
    // no file can be created there.
    QString name_at_location(const QString& own_path, const QString& location);
    // CONNECT: the open log's name leaves no room for a save's temporary
    // name, reported as its saves would report it.
    void report_name_without_room(const QString& name);
    void start_save(std::unique_ptr<Workbook> workbook, const QString& path, attempt kind, const QString& own_path,
                    const QString& location);
    void closed_workbook_saved(LogSaver::Result& result, attempt kind, const QString& own_path,
                               const QString& location);
    // A failed save's workbook to its next attempt, or to unsaved_logs.
    void keep_closed_workbook(LogSaver::Result& result, attempt kind, const QString& own_path,
                              const QString& location);
    void prepare_target(const QString& path);
    void release_name(const QString& name);
    // Ends the report of a failure once nothing is left unsaved.
    void update_save_report();
    // A save point that saved everything ends the report of an earlier failure.
    void clear_save_report();
    // Shows the outstanding report in the 3x page's status box.
    void show_save_report();
    // Reports a problem of the log's files in the status box and, when it is
    // the first one since all was saved, in a message box.
    void report_log_problem(const QString& text, bool announce = true);
    // Reports a failed save of the log meant for own_path: as a log problem,
    // or, once the program ends unattended, kept for the end to tell if the
    // log is lost.
    void report_save_failure(const QString& own_path, const QString& error, bool announce = true);
    // Names the files of another program, or the log's own last save, that
    // a save left under hidden names: on the red line until the next CONNECT
    // (in a box too when announce is set), and again at the end; on standard
    // error at an end with no one to answer.
    void tell_file_aside(const QString& text, bool announce = false);
    // CONNECT: what a run ended in mid-save left beside the Location, put
    // back under its name or named.
    void take_back_left_saves(const QString& location);
    // The red line says that the log meant for own_path went to saved_path,
    // another program's file having taken own_path.
    // at_connect: CONNECT found own_path holding what the log may not replace.
    void note_moved_log(const QString& own_path, const QString& saved_path, bool at_connect = false);
    // A log that a close saved at saved_path in place of own_path: said on
    // standard error at an end with no one to answer, else kept for the box
    // the close shows before the window goes.
    void tell_saved_elsewhere(const QString& own_path, const QString& saved_path);
    // Another program's file that a save moved aside and could not put
    // back: where it is, said on standard error at an end with no one to
    // answer, else on the red line and in the box of a close.
    void tell_left_aside(const LogSaver::Result& result);
    // The red line: the report of a failed save, else the note of a moved
    // log; with where a file of another program was left, if one was.
    void show_red_line();
    // The log state of "no workbook open", as every close that ends a log leaves it.
    void reset_log_state();
    // Saves every workbook still in memory: the open one under the path box's
    // name, the earlier failures under theirs, and waits for the saves to end.
    // True when nothing is left unsaved.
    bool save_all_logs(const QString& path);
    // The open workbook, which `location` did not take (another program's
    // file took it, or at the end it cannot be written), saved from now on
    // under a fresh name in the log folder, which the box then shows; the
    // name.
    QString move_open_log(const QString& location);

    Wiring w_;
    std::unique_ptr<LogSaver> log_saver_;  // writes the workbooks away from the user-interface thread
    IntervalTimer* log_save_timer_ = nullptr;  // saves the open log twice a minute

    double excel_row_ = 0.0;
    int32_t sheet_index_ = 0;
    bool create_log_pending_ = false;
    bool close_log_pending_ = false;
    int16_t query_count_ = 0;
    uint8_t hour_ticks_ = 0;
    bool hour_elapsed_ = false;
    bool rollover_guard_ = false;
    bool logging_off_ = false;
    bool log_session_open_ = false;
    uint8_t log_session_marker_ = 0;
    bool session_used_ = false;
    QDateTime log_file_start_time_;
    bool log_name_edited_ = false;
    int16_t log_minutes_ = 0;
    // excel_app has no counterpart: the workbook needs no application.
    WorkbookHolder excel_workbook_;
    Worksheet* excel_sheet_ = nullptr;
    // A session-start block stands in the log without its end block yet.
    bool session_block_open_ = false;
    // The day the open workbook was started; a later day starts a new one.
    QDate log_workbook_date_;
    rotation_points log_rotation_points_;
    mutable log_page measurements_page_;
    mutable int measurements_page_code_ = -1;  // the meter code it was made for
    log_page harmonics_page_;
    log_page energy_page_;
    // The shared-string ids of the names written, by list cell (value_row,
    // value_column): each with its list and its text then, so that a cell
    // whose name changed is looked up again. They belong to the workbook of
    // name_ids_serial_.
    struct name_id {
        const ReportList* list = nullptr;
        QString name;
        quint32 id = 0;
    };
    std::vector<name_id> name_ids_;
    int name_ids_serial_ = 0;
    // What ReplyValues read for the reply under way.
    struct reply_reading {
        const log_page* page;  // nullptr: no page logs values
        clock_reading now;
        // A value of the reply has hidden the status box already.
        bool status_box_hidden = false;
    };
    std::optional<reply_reading> reply_;
    // Every name a workbook of this run was given.
    QStringList log_names_used_;
    // Those of them made in the log folder: a save that cannot go there goes
    // to no other name there either.
    QSet<QString> log_folder_names_;
    // Every path a save of this run has filled.
    QSet<QString> saved_paths_;
    std::vector<UnsavedLog> unsaved_logs_;
    // Names whose file was created empty to take the name, with no save to it
    // begun yet.
    QStringList log_names_reserved_;
    // Counts the workbooks opened, so that a late result of a copy's save is
    // told from one of the workbook open now.
    int log_workbook_serial_ = 0;
    // Rows were written since the open workbook's last save began.
    bool log_rows_unsaved_ = false;
    // Copies of the open workbook being saved.
    int open_log_saves_pending_ = 0;
    // The last save of the open workbook failed.
    bool open_log_save_failed_ = false;
    // Why the last save failed; empty once every workbook is saved.
    QString log_save_report_;
    // The box of a failure waits for its OK: a failure after a save that
    // succeeded meanwhile says no more than the box does, and goes only to
    // the red line.
    bool failure_box_waits_ = false;
    // Where a log went that another program's file kept from its Location;
    // until the next CONNECT.
    QString log_moved_notice_;
    // Where files of other programs were left; until the next CONNECT.
    QString left_aside_notice_;
    // The last save of the open workbook found another program's file.
    bool open_log_changed_ = false;
    // The Location the open workbook was meant for before it moved; empty
    // while it has not.
    QString moved_from_;
    // Where the open workbook's last good save went.
    QString last_open_save_path_;
    // Every path a save of the open workbook was begun for.
    QSet<QString> open_log_paths_;
    // A close saves every log: the open one moves only after its end's save.
    bool closing_ = false;
    // The program is ending with no one to answer.
    bool unattended_ = false;
    // What a close has to tell before the window goes (the logs it saved
    // elsewhere than their Location, the files saves left under hidden
    // names, whenever they were found), until its box is read: each as the
    // box says it and as standard error says it when no one is there to
    // read the box.
    struct close_notice {
        QString box_line;
        QString told_line;
    };
    std::vector<close_notice> saved_elsewhere_;
    // The failures of that end, by the Location of their log.
    std::vector<std::pair<QString, QString>> unattended_failures_;
};

inline void LogBook::value_logged(const ReportList& list, double number)
{
    const written_value written{&list, number};
    log_values(false, &written);
}

inline const QString& LogBook::entry_name(const log_page& page) const
{
    return page.list->textInPlace(w_.value_row, w_.value_column - 1);
}

inline qint64 LogBook::clock_minute(qint64 msecs_since_epoch)
{
    const qint64 seconds = msecs_since_epoch / 1000;
    return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

inline void LogBook::thirty_minute_check(qint64 now_minute)
{
    if (!log_rotation_points_.timed)
        return;
    const qint64 minutes = now_minute - log_rotation_points_.start_minute;
    log_minutes_ = int16_t(std::clamp<qint64>(minutes, std::numeric_limits<int16_t>::min(),
                                              std::numeric_limits<int16_t>::max()));
    // At 30 minutes or more: a minute without a logged row must not keep the
    // workbook open for good.
    if (minutes >= kMinutesPerWorkbook)
        thirty_minutes_up(minutes);
}

inline void LogBook::new_worksheet_check(const log_page& page, int rows_to_write)
{
    if (excel_row_ > kRowsPerWorksheet && entry_name(page) == page.first_parameter)
        change_worksheet();
    else
        // Rows that would not fit the worksheet go to a new one even mid-cycle.
        make_room(rows_to_write);
}

inline void LogBook::make_room(int rows)
{
    if (log_workbook_open() && excel_row_ + rows > Worksheet::kMaxRows)
        change_worksheet();
}

inline void LogBook::midnight_check(qint64 now_msecs)
{
    // The workbook's day, not the second 00:00:00: a day whose first second
    // saw no call still gets its new workbook. The guard holds only while its
    // timer runs: a failed send stops that timer, and a guard left standing
    // would keep the old day's workbook past midnight.
    if ((rollover_guard_ && guard_holds()) || !log_workbook_open())
        return;
    const rotation_points& points = log_rotation_points_;
    if (!points.dated || now_msecs < points.day_start_msecs || now_msecs >= points.day_end_msecs)
        new_day();
}
