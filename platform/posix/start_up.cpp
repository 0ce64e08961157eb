/*
 * Makes writes to a closed pipe or past the file size limit fail with an error instead of ending
 * the process.
 */
#include "platform/start_up.hpp"

#include <csignal>

void PrepareProcessAtStartUp() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
