/*
 * Windows build: the large-page request takes its range and does nothing with it.
 */
#include "platform/memory_hints.hpp"

void AskForLargePages(void*, std::size_t) {}
