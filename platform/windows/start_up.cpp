/*
 * Windows build: nothing to prepare, since failed writes already return errors there.
 */
#include "platform/start_up.hpp"

void PrepareProcessAtStartUp() {}
