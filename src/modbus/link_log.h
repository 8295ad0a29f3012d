#pragma once
// Logs of the Modbus/TCP link, quiet unless enabled, for instance with
// QT_LOGGING_RULES="tarvex.link.debug=true":
// - "tarvex.link": requests sent, replies dropped, requests given up;
// - "tarvex.watchdog": each expiry of the reply watchdog (the page, what was
//   in flight, what was done about it) and each framing error.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(link_log)
Q_DECLARE_LOGGING_CATEGORY(watchdog_log)
