// The rows of the poll cycles: the cycle header, one row per polled value, the
// time-out rows and the exception rows; and the session-end block.
#include "excel_log/log_book.h"
#include "excel_log/workbook.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/report_list.h"

#include <charconv>
#include <optional>
#include <string>

namespace {
// The 3x list's last entry and row count, by meter code.
struct list_3x_end {
    uint8_t meter_code;
    QString last_parameter;
    int row_limit;
};
}  // namespace

const LogBook::log_page& LogBook::measurements_page() const
{
    if (measurements_page_code_ == w_.meter_connected)
        return measurements_page_;
    static const QString interrupts = QStringLiteral("No. Of Interrupts");
    static const QString relay = QStringLiteral("Relay Output 2 Status");
    static const QString timer = QStringLiteral("Timer 2 No. of Cycles");
    static const list_3x_end ends[] = {
        {40, interrupts, 27}, {80, interrupts, 27}, {140, interrupts, 27}, {180, interrupts, 27},
        {100, relay, 50},     {120, relay, 50},     {200, timer, 70},      {220, timer, 70},
        {240, timer, 70},
    };
    log_page page{&w_.ListView1, QStringLiteral("Volts1"), QString(), 0};
    for (const list_3x_end& end : ends)
        if (end.meter_code == w_.meter_connected) {
            page.last_parameter = end.last_parameter;
            page.row_limit = end.row_limit;
        }
    measurements_page_ = page;
    measurements_page_code_ = w_.meter_connected;
    return measurements_page_;
}

QString LogBook::value_text(const log_page& page) const
{
    return page.list->text(w_.value_row, w_.value_column);
}

namespace {
bool is_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number that a plain decimal text stands for: an optional sign, digits
// with at most one decimal point, an optional exponent, and nothing else. Any
// other text (blanks, "inf", "nan", hexadecimal, thousands separators), and a
// number beyond the range of a double, stays a text.
std::optional<double> decimal_number(const QString& text)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    const auto skip_digits = [&] {
        const qsizetype from = at;
        while (at < size && is_digit(text[at]))
            ++at;
        return at - from;
    };
    if (at < size && (text[at] == u'+' || text[at] == u'-'))
        ++at;
    qsizetype mantissa_digits = skip_digits();
    if (at < size && text[at] == u'.') {
        ++at;
        mantissa_digits += skip_digits();
    }
    if (mantissa_digits == 0)
        return std::nullopt;
    if (at < size && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        if (at < size && (text[at] == u'+' || text[at] == u'-'))
            ++at;
        if (skip_digits() == 0)
            return std::nullopt;
    }
    if (at != size)
        return std::nullopt;

    // Only ASCII is left; from_chars reads it as strtod does in the C locale,
    // whatever the user's locale, but takes no plus sign.
    const qsizetype from = text.startsWith(u'+') ? 1 : 0;
    std::string digits(std::size_t(size - from), '\0');  // a value's text fits its inline buffer
    for (qsizetype i = from; i < size; ++i)
        digits[std::size_t(i - from)] = char(text[i].unicode());
    double number = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number + 0.0;  // -0 is stored as 0, as a spreadsheet does
}
}  // namespace

// Column B of a value row: the value text as a spreadsheet keeps what is typed
// into it, a number when it reads as one, so that the log can be summed and
// charted; any other text as it is.
void LogBook::put_value_text(const QString& text)
{
    constexpr int value_column = 2;
    // The text of the float just read is that float's shortest decimal: read
    // back, it gives the float's value, known already.
    if (!text.isEmpty() && text == w_.last_value_text) {
        put_number(value_column, w_.last_value + 0.0, font::plain);
        return;
    }
    if (const std::optional<double> number = decimal_number(text))
        put_number(value_column, *number, font::plain);
    else
        put_text(value_column, text);
}

// put_value, put_name and write_parameter_row are inline (only this file
// calls them): the cells of every logged value's row are written without calls.
inline void LogBook::put_value(const log_page& page, const written_value* written)
{
    constexpr int value_column = 2;
    if (written && written->list == page.list)
        excel_sheet_->setNumber(int(excel_row_), value_column, written->number + 0.0);  // -0 is stored as 0
    else
        put_value_text(value_text(page));
}

void LogBook::put_date_and_time()
{
    const QDateTime now = clock_source::now();
    put_date(3, now.date());
    put_time(4, now.time());
}

void LogBook::write_cycle_header()
{
    write_short_cycle_header();
    next_row();
    put_text(1, QStringLiteral("Parameter "), font::bold);
    put_text(2, QStringLiteral("Value"), font::bold);
    put_text(3, QStringLiteral("Date"), font::bold);
    put_text(4, QStringLiteral("Time"), font::bold);
    ++query_count_;
}

inline void LogBook::hide_status_box()
{
    // Once hidden, the box stays hidden explicitly until it is shown again:
    // the reply's later values only test that it is hidden.
    QWidget& box = w_.ipaddress_check_for_3x;
    if (reply_ && reply_->status_box_hidden && box.isHidden())
        return;
    ensure_hidden(box);
    if (reply_)
        reply_->status_box_hidden = true;
}

inline void LogBook::write_parameter_row(const log_page& page, const QString& name,
                                         const written_value* written, bool opens_cycle)
{
    // The status box makes way; a save failure stays in view on the red
    // line, which no row touches.
    hide_status_box();
    next_row();
    put_name(page, name);
    put_value(page, written);
    if (opens_cycle)
        put_date_and_time();
}

inline void LogBook::put_name(const log_page& page, const QString& name)
{
    // The name kept for the cell shares the cell's text while the cell keeps
    // it: the same text, known already.
    const int column = w_.value_column - 1;
    if (column >= 0 && column < kNameColumnsKept && name_ids_serial_ == log_workbook_serial_) {
        const std::size_t at = std::size_t(w_.value_row) * kNameColumnsKept + std::size_t(column);
        if (at < name_ids_.size()) {
            const name_id& known = name_ids_[at];
            if (known.list == page.list && known.name.constData() == name.constData() &&
                known.name.size() == name.size()) {
                excel_sheet_->setSharedText(int(excel_row_), 1, known.id);
                return;
            }
        }
    }
    put_name_looked_up(page, name);
}

void LogBook::put_name_looked_up(const log_page& page, const QString& name)
{
    const int column = w_.value_column - 1;
    if (name.isEmpty() || name.size() > Worksheet::kMaxTextLength || column < 0 || column >= kNameColumnsKept) {
        put_text(1, name);
        return;
    }
    // A new workbook has a string table of its own.
    if (name_ids_serial_ != log_workbook_serial_) {
        name_ids_.clear();
        name_ids_serial_ = log_workbook_serial_;
    }
    const std::size_t at = std::size_t(w_.value_row) * kNameColumnsKept + std::size_t(column);
    if (name_ids_.size() <= at)
        name_ids_.resize(at + 1);
    name_id& known = name_ids_[at];
    if (known.list != page.list || known.name != name)
        known = {page.list, name, excel_sheet_->sharedTextId(name)};
    excel_sheet_->setSharedText(int(excel_row_), 1, known.id);
}

// One row per value of a request that brought none: its name and why.
// with_date_at_first: the cycle's first value carries the date and time.
void LogBook::write_failed_value_rows(const log_page& page, const QString& reason,
                                      bool with_date_at_first)
{
    while (w_.length > 0) {
        next_row();
        put_text(1, entry_name(page));
        put_text(2, reason);
        w_.length = int16_t(w_.length - 2);
        if (with_date_at_first && entry_name(page) == page.first_parameter)
            put_date_and_time();
        advance_value_row(page);
    }
}

int LogBook::rows_of_values() const
{
    return w_.length > 0 ? (w_.length + 1) / 2 : 0;
}

namespace {
QString exception_log_text(uint8_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Exception : 01 Illegal Function");
    case 2:
        return QStringLiteral("Exception : 02 Illegal Data Address");
    case 4:
        return QStringLiteral("Exception : 04 Slave Device Failure");
    case 5:
        return QStringLiteral("Exception : 05 Slave Device Busy");
    default:
        return {};
    }
}
}  // namespace

// The session-start block and a short cycle header, where exception rows are
// the first rows of a fresh worksheet.
void LogBook::excel_log_header()
{
    connection_start_timing();
    write_short_cycle_header();
    ++query_count_;
}

bool LogBook::page_for_values(log_page& page) const
{
    const log_page* shown = values_page();
    if (shown)
        page = *shown;
    return shown != nullptr;
}

const LogBook::log_page* LogBook::values_page() const
{
    switch (w_.page_shown()) {
    case page::measurements:
        return &measurements_page();
    case page::harmonics:
        return &harmonics_page();
    case page::long_energy:
        return &energy_page();
    default:
        return nullptr;
    }
}

LogBook::log_page LogBook::page_for_exceptions() const
{
    switch (w_.page_shown()) {
    case page::harmonics:
        return harmonics_page();
    case page::long_energy:
        return energy_page();
    default:
        return measurements_page();
    }
}

void LogBook::advance_value_row(const log_page& page)
{
    if (w_.value_row < page.row_limit)
        ++w_.value_row;
}

void LogBook::next_row()
{
    excel_row_ += 1.0;
    log_rows_unsaved_ = true;
}

void LogBook::apply_font(int column, font style)
{
    if (style == font::plain)
        return;
    excel_sheet_->setBold(int(excel_row_), column);
    if (style == font::bold_12)
        excel_sheet_->setFontSize(int(excel_row_), column, 12);
}

void LogBook::put_text(int column, const QString& text, font style)
{
    apply_font(column, style);
    excel_sheet_->setText(int(excel_row_), column, text);
}

void LogBook::put_number(int column, double number, font style)
{
    apply_font(column, style);
    excel_sheet_->setNumber(int(excel_row_), column, number);
}

void LogBook::put_date(int column, const QDate& date, font style)
{
    apply_font(column, style);
    excel_sheet_->setDate(int(excel_row_), column, date);
}

void LogBook::put_time(int column, const QTime& time, font style)
{
    apply_font(column, style);
    excel_sheet_->setTime(int(excel_row_), column, time);
}

void LogBook::write_short_cycle_header()
{
    next_row();
    put_text(4, QStringLiteral("Ip address:"), font::bold_12);
    put_text(5, w_.txtHost.text(), font::bold_12);
    next_row();
    put_text(1, QStringLiteral("Query"), font::bold_12);
    put_number(2, query_count_, font::bold_12);
    put_text(4, QStringLiteral("Port Number:"), font::bold_12);
    put_text(5, w_.txtPort.text(), font::bold_12);
    next_row();
    put_text(1, QStringLiteral("response "), font::bold_12);
    put_number(2, query_count_, font::bold_12);
    next_row();
    put_text(1, QString());
    put_text(2, QString());
}

void LogBook::value_logged()
{
    log_values(false);
}

void LogBook::values_lost()
{
    log_values(true);
}

inline LogBook::clock_reading LogBook::read_clock()
{
    const qint64 msecs = clock_source::now_msecs();
    return {msecs, clock_minute(msecs)};
}

LogBook::ReplyValues::ReplyValues(LogBook& log) : log_(log)
{
    log_.reply_ = reply_reading{log_.values_page(), read_clock()};
}

LogBook::ReplyValues::~ReplyValues()
{
    log_.reply_.reset();
}

void LogBook::log_values(bool lost, const written_value* written)
{
    // A call after the log was closed (a reply still in flight) writes nothing.
    if (!log_workbook_open())
        return;
    const log_page* shown = reply_ ? reply_->page : values_page();
    if (!shown)
        return;
    const log_page& page = *shown;
    const clock_reading now = reply_ ? reply_->now : read_clock();
    thirty_minute_check(now.minute);
    // Read in place: only the log's cells are written while it is in use (a
    // message box about the log's files holds ticks and replies).
    const QString& name = entry_name(page);
    const bool opens_cycle = name == page.first_parameter;
    new_worksheet_check(page, (opens_cycle ? 5 : 0) + (lost ? rows_of_values() : 1));

    if (opens_cycle)
        write_cycle_header();
    if (lost) {
        write_failed_value_rows(page,
                                w_.link_down() ? QStringLiteral("DEVICE DISCONNECTED")
                                               : QStringLiteral("TIMEOUT ENCOUNTERED"),
                                true);
    } else if (!page.last_parameter.isEmpty()) {
        if (name == page.last_parameter && hour_elapsed_) {
            next_row();
            put_name(page, name);
            put_value(page, written);
            hourly_change();
        } else {
            write_parameter_row(page, name, written, opens_cycle);
        }
    }
    midnight_check(now.msecs);
}

void LogBook::exception_logged(uint8_t code)
{
    if (!log_workbook_open())
        return;
    const QString text = exception_log_text(code);
    if (text.isEmpty())
        return;
    const log_page page = page_for_exceptions();
    const bool answers_first_step = (code == 4 || code == 5) && w_.poll_step() == 2;
    const bool may_open_sheet = code == 1 || code == 2 || answers_first_step;

    // Exception rows count against the worksheet and the file like any rows.
    const clock_reading now = read_clock();
    thirty_minute_check(now.minute);
    new_worksheet_check(page,
                        (may_open_sheet && excel_row_ == 1.0 ? 7 : 0) + (answers_first_step ? 6 : rows_of_values()));

    if (code == 1 || code == 2) {
        if (excel_row_ == 1.0)
            excel_log_header();
        write_failed_value_rows(page, text, true);
    } else if (answers_first_step) {
        w_.restart_poll_cycle();
        if (excel_row_ == 1.0)
            excel_log_header();
        write_short_cycle_header();
        ++query_count_;
        next_row();
        put_text(1, text);
        next_row();
        put_text(1, QString());
        put_text(2, QString());
    } else {
        write_failed_value_rows(page, text, false);
    }
    midnight_check(now.msecs);
}

void LogBook::write_closing_rows()
{
    // Five rows written; a sixth is only skipped, by the session's end.
    make_room(5);
    const QDateTime now = clock_source::now();
    next_row();
    put_text(1, QString());
    put_text(2, QString());
    next_row();
    put_text(1, QStringLiteral("Connection Termination Timing"), font::bold);
    next_row();
    put_text(1, QStringLiteral("Stop Date:"), font::bold);
    put_date(2, now.date(), font::bold);
    next_row();
    put_text(1, QStringLiteral("Stop Time:"), font::bold);
    put_time(2, now.time(), font::bold);
    next_row();
    put_text(1, QString());
    put_text(2, QString());
    session_block_open_ = false;
}
