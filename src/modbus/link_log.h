#pragma once
// Log of the Modbus/TCP link ("tarvex.link"): requests sent, replies dropped,
// requests given up. Quiet unless enabled, for instance with
// QT_LOGGING_RULES="tarvex.link.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(link_log)
