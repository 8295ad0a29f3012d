/*
 * Defines the link and watchdog logging categories, showing warnings and above by default.
 */
#include "modbus/link_log.h"

Q_LOGGING_CATEGORY(link_log, "tarvex.link", QtWarningMsg)
Q_LOGGING_CATEGORY(watchdog_log, "tarvex.watchdog", QtWarningMsg)
