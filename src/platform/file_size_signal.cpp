/*
 * Ignores SIGXFSZ on platforms that define it.
 */
#include "platform/file_size_signal.h"

#include <csignal>

void ignore_file_size_signal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
