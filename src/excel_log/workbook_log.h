#pragma once
// Log of the log's workbooks ("tarvex.log"): each workbook named and created,
// each save begun and how it ended, each change of workbook or worksheet, and
// each workbook kept unsaved for the next save. Quiet unless enabled, for
// instance with QT_LOGGING_RULES="tarvex.log.info=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(workbook_log)
