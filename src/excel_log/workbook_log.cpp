/*
 * Defines the logging category that the header declares for the workbook code.
 */
#include "excel_log/workbook_log.h"

// By default only warnings and worse print; info and debug need enabling.
Q_LOGGING_CATEGORY(workbook_log, "tarvex.log", QtWarningMsg)
