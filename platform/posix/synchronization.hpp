// The Linux stand-in for the Windows critical section: a lock that one
// thread at a time owns and that its owner may enter again, each entry
// needing its own leave; waiting has no time limit. Misuse ends the process
// with a line on standard error naming the call (on Windows it leaves the
// section undefined): a section never initialised or already deleted, a
// leave by a thread that does not own the section, a delete while a thread
// owns it. A CRITICAL_SECTION must not be copied or moved once initialised.
#pragma once

#include <cstddef>

#include "platform/posix/win32_api.hpp"

// Storage for the section's state, which only the calls below touch.
struct CRITICAL_SECTION {
    alignas(std::max_align_t) unsigned char state[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
