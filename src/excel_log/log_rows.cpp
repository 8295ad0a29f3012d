// The rows of the poll cycles: the cycle header, one row per polled value, the
// time-out rows and the exception rows.
#include "excel_log/log_internal.h"
#include "excel_log/workbook.h"
#include "meter_link/main_window.h"
#include "platform/clock.h"

#include <charconv>
#include <optional>
#include <string>

namespace {
using namespace excel_log;

// The 3x list's last entry and row count, by meter code.
struct list_3x_end {
    uint8_t meter_code;
    QString last_parameter;
    int row_limit;
};

log_page measurements_page(const MainWindow& window)
{
    // Built once: a page is looked up for every logged value.
    static const QString interrupts = QStringLiteral("No. Of Interrupts");
    static const QString relay = QStringLiteral("Relay Output 2 Status");
    static const QString timer = QStringLiteral("Timer 2 No. of Cycles");
    static const list_3x_end ends[] = {
        {40, interrupts, 27}, {80, interrupts, 27}, {140, interrupts, 27}, {180, interrupts, 27},
        {100, relay, 50},     {120, relay, 50},     {200, timer, 70},      {220, timer, 70},
        {240, timer, 70},
    };
    log_page page{window.ListView1, QStringLiteral("Volts1"), QString(), 0};
    for (const list_3x_end& end : ends)
        if (end.meter_code == window.meter_connected) {
            page.last_parameter = end.last_parameter;
            page.row_limit = end.row_limit;
        }
    return page;
}

log_page harmonics_page(const MainWindow& window)
{
    return {window.ListView3, QStringLiteral("VR Harmonic-1"), QStringLiteral("IB Harmonic-31"), 62};
}

log_page energy_page(const MainWindow& window)
{
    return {window.ListView4, QStringLiteral("Active Energy Import"), QStringLiteral("Old Appaent Energy"), 20};
}

QString value_text(const MainWindow& window, const log_page& page)
{
    return page.list->text(window.value_row, window.value_column);
}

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

// Column B of a value row: the value text as a spreadsheet keeps what is typed
// into it, a number when it reads as one, so that the log can be summed and
// charted; any other text as it is.
void put_value_text(MainWindow& window, const QString& text)
{
    constexpr int value_column = 2;
    // The text of the float just read (the same string, not only the same
    // characters) is that float's shortest decimal: read back, it gives the
    // float's value, known already.
    if (!text.isEmpty() && text.constData() == window.last_value_text.constData()) {
        put_number(window, value_column, window.last_value + 0.0, font::plain);
        return;
    }
    if (const std::optional<double> number = decimal_number(text))
        put_number(window, value_column, *number, font::plain);
    else
        put_text(window, value_column, text);
}

void put_date_and_time(MainWindow& window)
{
    const QDateTime now = clock_source::now();
    put_date(window, 3, now.date());
    put_time(window, 4, now.time());
}

void write_cycle_header(MainWindow& window)
{
    write_short_cycle_header(window);
    next_row(window);
    put_text(window, 1, QStringLiteral("Parameter "), font::bold);
    put_text(window, 2, QStringLiteral("Value"), font::bold);
    put_text(window, 3, QStringLiteral("Date"), font::bold);
    put_text(window, 4, QStringLiteral("Time"), font::bold);
    ++window.query_count;
}

void write_parameter_row(MainWindow& window, const log_page& page, const QString& name)
{
    // A save failure stays in view; otherwise the status box makes way.
    if (window.log_save_report.isEmpty())
        window.ipaddress_check_for_3x->hide();
    else
        show_save_report(window);
    next_row(window);
    put_text(window, 1, name);
    put_value_text(window, value_text(window, page));
    if (name == page.first_parameter)
        put_date_and_time(window);
}

// One row per value of a request that brought none: its name and why.
// with_date_at_first: the cycle's first value carries the date and time.
void write_failed_value_rows(MainWindow& window, const log_page& page, const QString& reason,
                             bool with_date_at_first)
{
    while (window.length > 0) {
        next_row(window);
        put_text(window, 1, entry_name(window, page));
        put_text(window, 2, reason);
        window.length = int16_t(window.length - 2);
        if (with_date_at_first && entry_name(window, page) == page.first_parameter)
            put_date_and_time(window);
        advance_value_row(window, page);
    }
}

int rows_of_values(const MainWindow& window)
{
    return window.length > 0 ? (window.length + 1) / 2 : 0;
}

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

// The session-start block and a short cycle header, where exception rows are
// the first rows of a fresh worksheet.
void excel_log_header(MainWindow& window)
{
    window.connection_start_timing();
    write_short_cycle_header(window);
    ++window.query_count;
}
}  // namespace

namespace excel_log {

bool page_for_values(const MainWindow& window, log_page& page)
{
    switch (window.page_shown()) {
    case page::measurements:
        page = measurements_page(window);
        return true;
    case page::harmonics:
        page = harmonics_page(window);
        return true;
    case page::long_energy:
        page = energy_page(window);
        return true;
    default:
        return false;
    }
}

log_page page_for_exceptions(const MainWindow& window)
{
    switch (window.page_shown()) {
    case page::harmonics:
        return harmonics_page(window);
    case page::long_energy:
        return energy_page(window);
    default:
        return measurements_page(window);
    }
}

QString entry_name(const MainWindow& window, const log_page& page)
{
    return page.list->text(window.value_row, window.value_column - 1);
}

void advance_value_row(MainWindow& window, const log_page& page)
{
    if (window.value_row < page.row_limit)
        ++window.value_row;
}

void next_row(MainWindow& window)
{
    window.excel_row += 1.0;
    window.log_rows_unsaved = true;
}

namespace {
int current_row(const MainWindow& window)
{
    return int(window.excel_row);
}

void apply_font(MainWindow& window, int column, font style)
{
    if (style == font::plain)
        return;
    window.excel_sheet->setBold(current_row(window), column);
    if (style == font::bold_12)
        window.excel_sheet->setFontSize(current_row(window), column, 12);
}
}  // namespace

void put_text(MainWindow& window, int column, const QString& text, font style)
{
    apply_font(window, column, style);
    window.excel_sheet->setText(current_row(window), column, text);
}

void put_number(MainWindow& window, int column, double number, font style)
{
    apply_font(window, column, style);
    window.excel_sheet->setNumber(current_row(window), column, number);
}

void put_date(MainWindow& window, int column, const QDate& date, font style)
{
    apply_font(window, column, style);
    window.excel_sheet->setDate(current_row(window), column, date);
}

void put_time(MainWindow& window, int column, const QTime& time, font style)
{
    apply_font(window, column, style);
    window.excel_sheet->setTime(current_row(window), column, time);
}

void write_short_cycle_header(MainWindow& window)
{
    next_row(window);
    put_text(window, 4, QStringLiteral("Ip address:"), font::bold_12);
    put_text(window, 5, window.txtHost->text(), font::bold_12);
    next_row(window);
    put_text(window, 1, QStringLiteral("Query"), font::bold_12);
    put_number(window, 2, window.query_count, font::bold_12);
    put_text(window, 4, QStringLiteral("Port Number:"), font::bold_12);
    put_text(window, 5, window.txtPort->text(), font::bold_12);
    next_row(window);
    put_text(window, 1, QStringLiteral("response "), font::bold_12);
    put_number(window, 2, window.query_count, font::bold_12);
    next_row(window);
    put_text(window, 1, QString());
    put_text(window, 2, QString());
}

}  // namespace excel_log

void MainWindow::excel_log_parameter()
{
    // A call after the log was closed (a reply still in flight) writes nothing.
    if (!log_workbook_open())
        return;
    log_page page;
    if (!page_for_values(*this, page))
        return;
    const qint64 now_msecs = clock_source::now_msecs();
    thirty_minute_check(*this, now_msecs);
    const QString name = entry_name(*this, page);
    const bool opens_cycle = name == page.first_parameter;
    new_worksheet_check(*this, page, (opens_cycle ? 5 : 0) + (timeout_flag ? rows_of_values(*this) : 1));

    if (opens_cycle)
        write_cycle_header(*this);
    if (timeout_flag) {
        write_failed_value_rows(*this, page,
                                link_down ? QStringLiteral("DEVICE DISCONNECTED")
                                          : QStringLiteral("TIMEOUT ENCOUNTERED"),
                                true);
    } else if (!page.last_parameter.isEmpty()) {
        if (name == page.last_parameter && hour_elapsed) {
            next_row(*this);
            put_text(*this, 1, name);
            put_value_text(*this, value_text(*this, page));
            hourly_change(*this);
        } else {
            write_parameter_row(*this, page, name);
        }
    }
    midnight_check(*this, now_msecs);
}

void MainWindow::excel_log_exception()
{
    if (!log_workbook_open())
        return;
    const uint8_t code = receive_buffer[8];
    const QString text = exception_log_text(code);
    if (text.isEmpty())
        return;
    const log_page page = page_for_exceptions(*this);
    const bool answers_first_step = (code == 4 || code == 5) && poll_step == 2;
    const bool may_open_sheet = code == 1 || code == 2 || answers_first_step;

    // Exception rows count against the worksheet and the file like any rows.
    const qint64 now_msecs = clock_source::now_msecs();
    thirty_minute_check(*this, now_msecs);
    new_worksheet_check(*this, page,
                        (may_open_sheet && excel_row == 1.0 ? 7 : 0) + (answers_first_step ? 6 : rows_of_values(*this)));

    if (code == 1 || code == 2) {
        if (excel_row == 1.0)
            excel_log_header(*this);
        write_failed_value_rows(*this, page, text, true);
    } else if (answers_first_step) {
        poll_step = 1;
        if (excel_row == 1.0)
            excel_log_header(*this);
        write_short_cycle_header(*this);
        ++query_count;
        next_row(*this);
        put_text(*this, 1, text);
        next_row(*this);
        put_text(*this, 1, QString());
        put_text(*this, 2, QString());
    } else {
        write_failed_value_rows(*this, page, text, false);
    }
    midnight_check(*this, now_msecs);
}
